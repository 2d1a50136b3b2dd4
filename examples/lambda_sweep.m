function sweep = lambda_sweep(clean, sigma, lambdas)
%LAMBDA_SWEEP  Choose lambda: denoise one image with several, score with PSNR and roughness.
%   SWEEP = LAMBDA_SWEEP(CLEAN, SIGMA, LAMBDAS) adds Gaussian noise of
%   standard deviation SIGMA to the image CLEAN (in 0..1), denoises it with
%   DENOISETV(NOISY, LAMBDA) for every LAMBDA, and prints and returns for
%   each the PSNR against CLEAN (peak 1) and the roughness; then what
%   DENOISETVLAMBDA estimates from the noisy image alone (SIGMA and the
%   LAMBDA that DENOISETV(NOISY, 'auto') takes), and that PSNR.
%   With no input it sweeps a 128-by-128 test image with SIGMA 0.1.
%
%   On real data there is no clean image: start from DENOISETV(X, 'auto'),
%   and look at the roughness. It falls steeply while lambda removes noise
%   and slowly once it starts to flatten structure; pick lambda near that
%   knee, and check by eye.
%
%   Runs in MATLAB and GNU Octave (the noise differs between the two: each
%   host's own randn, seeded).

if nargin < 1 || isempty(clean)
  clean = test_image(128);
end
if nargin < 2 || isempty(sigma)
  sigma = 0.1;
end
if nargin < 3 || isempty(lambdas)
  lambdas = sigma * [0.25 0.5 0.75 1 1.5 2 3];
end

seed_randn(1);
noisy = clean + sigma * randn(size(clean));
psnr = @(y) 10 * log10(1 / mean((y(:) - clean(:)) .^ 2));
sweep = struct('lambda', num2cell(lambdas(:)), 'psnr', 0, 'roughness', 0, 'auto', []);
fprintf('noisy: PSNR %.2f dB, roughness %.1f (clean %.1f)\n', psnr(noisy), roughness(noisy), ...
  roughness(clean));
fprintf('%8s %10s %12s\n', 'lambda', 'PSNR (dB)', 'roughness');
for k = 1:numel(sweep)
  y = denoiseTV(noisy, sweep(k).lambda);
  sweep(k).psnr = psnr(y);
  sweep(k).roughness = roughness(y);
  fprintf('%8.4g %10.2f %12.1f\n', sweep(k).lambda, sweep(k).psnr, sweep(k).roughness);
end
[~, best] = max([sweep.psnr]);
fprintf('best PSNR at lambda %g (%.2f x sigma)\n', sweep(best).lambda, sweep(best).lambda / sigma);
[lambda, estimate] = denoiseTVLambda(noisy);
auto = struct('sigma', estimate, 'lambda', lambda, 'psnr', psnr(denoiseTV(noisy, 'auto')));
fprintf('denoiseTVLambda: sigma %.4g (%.2f x the true one), lambda %.4g: PSNR %.2f dB\n', ...
  auto.sigma, auto.sigma / sigma, auto.lambda, auto.psnr);
[sweep.auto] = deal(auto);
if nargout == 0
  clear sweep;  % called as a script: what it printed is the result
end
end

function image = test_image(n)
% Flat regions with sharp edges and a smooth ramp, in 0..1.
[columns, rows] = meshgrid(1:n, 1:n);
image = 0.2 + 0.6 * (abs(rows - n / 2) < n / 4 & abs(columns - n / 2) < n / 4);
image = image + 0.2 * (columns / n) .* ((rows - n / 4) .^ 2 + (columns - n / 4) .^ 2 < (n / 8) ^ 2);
end

function seed_randn(seed)
if exist('OCTAVE_VERSION', 'builtin')
  randn('state', seed);
else
  rng(seed);
end
end
