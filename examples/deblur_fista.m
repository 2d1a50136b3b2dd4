function run = deblur_fista(clean, inner, outer, start, blur, sigma, mu)
%DEBLUR_FISTA  TV-regularised deblurring by FISTA, denoiseTV as its proximal step.
%   RUN = DEBLUR_FISTA(CLEAN, INNER, OUTER, START) blurs the image CLEAN (in
%   0..1) with a Gaussian of standard deviation BLUR pixels (default 1.5,
%   periodic), adds Gaussian noise of standard deviation SIGMA (default
%   0.01), and restores it by minimising
%       F(u) = 1/2*||A*u - b||^2 + MU*TV(u)        (MU default 0.002)
%   with FISTA (Beck and Teboulle's accelerated proximal gradient): OUTER
%   steps, each a gradient step on the data term and then the proximal step
%   of MU*TV, which is TV denoising: DENOISETV(z, MU/L, 'Iterations', INNER,
%   'Tolerance', 0, 'RMSTolerance', 0), L = 1 the Lipschitz constant of A'*A.
%   START says where each proximal step starts:
%     'warm'  from the dual field of the step before ('WarmStart'): what
%             makes a few inner iterations enough;
%     'cold'  from zero every time, as a call without a state does;
%     'kept'  from the whole state of the step before, momentum included
%             ('State' on a new problem): the choice 'WarmStart' does not
%             make, kept for comparison (docs/user-guide.md, section 11).
%   RUN holds F after every outer step (objective), the PSNR of the last
%   estimate against CLEAN, and the estimate (u).
%   With no CLEAN it uses a 96-by-96 test image.
%
%   Runs in MATLAB and GNU Octave (the noise differs between the two: each
%   host's own randn, seeded). docs/figures/deblur_figure.m runs it on the
%   camera image for the user guide.

if nargin < 1 || isempty(clean)
  clean = test_image(96);
end
if nargin < 2 || isempty(inner)
  inner = 5;
end
if nargin < 3 || isempty(outer)
  outer = 50;
end
if nargin < 4 || isempty(start)
  start = 'warm';
end
if nargin < 5 || isempty(blur)
  blur = 1.5;
end
if nargin < 6 || isempty(sigma)
  sigma = 0.01;
end
if nargin < 7 || isempty(mu)
  mu = 0.002;
end

% A: periodic convolution with a normalised Gaussian, symmetric, so A' = A and
% |A| <= 1: the gradient step 1/L is 1.
[m, n] = size(clean);
kernel = gaussian_kernel(m, n, blur);
A = @(u) real(ifft2(fft2(u) .* kernel));
if exist('OCTAVE_VERSION', 'builtin') ~= 0
  randn('state', 1);
else
  rng(1, 'twister');
end
b = A(clean) + sigma * randn(m, n);
F = @(u) 0.5 * sum(sum((A(u) - b) .^ 2)) + mu * total_variation(u);

u = b;
v = u;
t = 1;
state = [];
run.objective = zeros(outer, 1);
for k = 1:outer
  z = v - A(A(v) - b);
  switch start
    case 'warm'
      [next, ~, state] = denoiseTV(z, mu, 'Iterations', inner, 'Tolerance', 0, 'RMSTolerance', 0, ...
        'WarmStart', state);
    case 'cold'
      next = denoiseTV(z, mu, 'Iterations', inner, 'Tolerance', 0, 'RMSTolerance', 0);
    case 'kept'
      [next, ~, state] = denoiseTV(z, mu, 'Iterations', inner, 'Tolerance', 0, 'RMSTolerance', 0, 'State', state);
    otherwise
      error('deblur_fista: START must be ''warm'', ''cold'' or ''kept''');
  end
  tNext = (1 + sqrt(1 + 4 * t ^ 2)) / 2;
  v = next + ((t - 1) / tNext) * (next - u);
  u = next;
  t = tNext;
  run.objective(k) = F(u);
end
run.u = u;
run.psnr = 10 * log10(1 / mean((u(:) - clean(:)) .^ 2));
end

function kernel = gaussian_kernel(m, n, blur)
% The transfer function of the periodic Gaussian blur.
[columns, rows] = meshgrid(0:n - 1, 0:m - 1);
rows = min(rows, m - rows);
columns = min(columns, n - columns);
psf = exp(-(rows .^ 2 + columns .^ 2) / (2 * blur ^ 2));
kernel = fft2(psf / sum(psf(:)));
end

function tv = total_variation(u)
% The isotropic TV that denoiseTV's default 'replicate' boundary measures: no
% difference across the image's edges.
down = [u(2:end, :) - u(1:end - 1, :); zeros(1, size(u, 2))];
right = [u(:, 2:end) - u(:, 1:end - 1), zeros(size(u, 1), 1)];
tv = sum(sum(sqrt(down .^ 2 + right .^ 2)));
end

function image = test_image(n)
% Flat regions with sharp edges and a smooth ramp, in 0..1.
[columns, rows] = meshgrid(1:n, 1:n);
image = 0.2 + 0.6 * (abs(rows - n / 2) < n / 4 & abs(columns - n / 2) < n / 4);
image = image + 0.2 * (columns / n) .* ((rows - n / 4) .^ 2 + (columns - n / 4) .^ 2 < (n / 8) ^ 2);
end
