function user_guide_figures(outputFolder)
%USER_GUIDE_FIGURES  Measure the user guide's tables and draw its pictures, in GNU Octave.
%   USER_GUIDE_FIGURES(FOLDER) prints every table of docs/user-guide.md and
%   writes its pictures into FOLDER (docs/figures when absent). Needs the
%   extensions on the path (the installed package or a build folder), this
%   source checkout (for the demo's helpers in matlab/private) and gnuplot;
%   the images are the demo's Shepp-Logan phantoms with the demo's seeded
%   noise. The tables of natural images in section 1 come from
%   natural_lambda.m beside this file. From the checkout's root:
%     octave-cli --eval "pkg load tvmex; addpath(fullfile(pwd, 'docs', 'figures')); user_guide_figures"
%   (with a build instead of the package: addpath(fullfile(pwd, 'build', 'mex', 'octave'))
%   in place of pkg load tvmex; a relative folder on the path would be lost,
%   with a warning, when the script changes into matlab/private).

here = fileparts(mfilename('fullpath'));
if nargin < 1
  outputFolder = here;
end
if ~exist(outputFolder, 'dir')
  mkdir(outputFolder);
end
root = fileparts(fileparts(here));
privateFolder = fullfile(root, 'matlab', 'private');
warning('off', 'Octave:gnuplot-graphics');
warning('off', 'print:nogs');
set(0, 'defaultfigurevisible', 'off');

phantoms = {phantom_of(256, privateFolder), phantom_of(512, privateFolder)};
lambda_table(phantoms, privateFolder, outputFolder);
iteration_table(phantoms{1}, privateFolder);
tolerance_table(phantoms{1}, privateFolder);
bound_table(phantoms{1}, privateFolder);
edge_figure(outputFolder);
nan_figure(outputFolder);
time_table();
end

function image = phantom_of(n, privateFolder)
back = cd(privateFolder);
restore = onCleanup(@() cd(back));
image = shepp_logan(n);
end

function noise = demo_noise(sz, seed, privateFolder)
back = cd(privateFolder);
restore = onCleanup(@() cd(back));
noise = seeded_gaussian_noise(sz, seed);
end

function value = psnr_db(y, clean)
value = 10 * log10(1 / mean((y(:) - clean(:)) .^ 2));
end

function lambda_table(phantoms, privateFolder, outputFolder)
% Best lambda for each noise level, and PSNR against lambda / sigma.
sigmas = [0.02 0.05 0.1 0.2];
ratios = [0.25 0.5 0.75 1 1.25 1.5 2 3];
iterations = 200;
fprintf('\nPSNR (dB) after smoothen(x, lambda, %d), bound 0, against lambda/sigma\n', iterations);
fprintf('%5s %6s %8s', 'size', 'sigma', 'noisy');
fprintf(' %7.2f', ratios);
fprintf('   best lambda\n');
curves = zeros(numel(sigmas), numel(ratios));
for p = 1:numel(phantoms)
  clean = phantoms{p};
  n = size(clean, 1);
  for s = 1:numel(sigmas)
    noisy = clean + sigmas(s) * demo_noise([n n], 1, privateFolder);
    values = arrayfun(@(r) psnr_db(smoothen(noisy, r * sigmas(s), iterations), clean), ratios);
    [~, best] = max(values);
    fprintf('%5d %6.2f %8.2f', n, sigmas(s), psnr_db(noisy, clean));
    fprintf(' %7.2f', values);
    fprintf('   %.3g (%.2f sigma)\n', ratios(best) * sigmas(s), ratios(best));
    if p == 1
      curves(s, :) = values;
    end
  end
end

% The same image scaled to 0..255: lambda scales with it.
clean = 255 * phantoms{1};
noisy = clean + 25.5 * demo_noise([256 256], 1, privateFolder);
fprintf('\n0..255 data, sigma 25.5: ');
for lambda = [0.1 1 10 25.5]
  fprintf('lambda %g: %.2f dB; ', lambda, psnr_db(smoothen(noisy, lambda, iterations) / 255, clean / 255));
end
fprintf('\n');

h = figure('Position', [0 0 900 420]);
set(h, 'PaperUnits', 'inches', 'PaperPosition', [0 0 10 4.5]);
semilogx(ratios, curves', '-o', 'LineWidth', 1.5);
grid on;
xlabel('lambda / sigma');
ylabel('PSNR against the clean phantom (dB)');
title(sprintf('256 x 256 phantom, smoothen(x, lambda, %d)', iterations));
legend(arrayfun(@(s) sprintf('sigma %g', s), sigmas, 'UniformOutput', false), 'Location', 'southeast');
print(h, fullfile(outputFolder, 'lambda-psnr.png'), '-dpngcairo');
close(h);

% What the choice looks like: sigma 0.1, lambda from half to four times sigma.
clean = phantoms{1};
noisy = clean + 0.1 * demo_noise([256 256], 1, privateFolder);
panels = {noisy};
for r = [0.5 1 2 4]
  panels{end + 1} = smoothen(noisy, 0.1 * r, iterations); %#ok<AGROW>
end
write_row(panels, [0 0.5], fullfile(outputFolder, 'lambda-choice.png'));
end

function iteration_table(clean, privateFolder)
% Where PSNR stops improving: the first iteration count within 0.01 dB of the
% PSNR after 2000 iterations.
counts = [5 10 20 30 50 75 100 150 200 300 500 1000];
fprintf('\nIterations until PSNR is within 0.01 dB of 2000 iterations (256 x 256, bound 0)\n');
fprintf('%6s %8s %14s %12s\n', 'sigma', 'lambda', 'iterations', 'PSNR (dB)');
for sigma = [0.05 0.1 0.2]
  noisy = clean + sigma * demo_noise([256 256], 1, privateFolder);
  for lambda = sigma * [0.5 1 2]
    final = psnr_db(smoothen(noisy, lambda, 2000), clean);
    k = find(arrayfun(@(c) abs(psnr_db(smoothen(noisy, lambda, c), clean) - final) < 0.01, counts), 1);
    fprintf('%6.2f %8.3g %14d %12.2f\n', sigma, lambda, counts(k), final);
  end
end
end

function tolerance_table(clean, privateFolder)
% denoiseTV's stopping rule: iterations, PSNR and time for each tolerance.
fprintf('\ndenoiseTV(x, lambda, ''Tolerance'', t), 256 x 256 phantom, lambda = 0.6 sigma, one thread\n');
fprintf('%6s %10s %12s %12s %10s\n', 'sigma', 'tolerance', 'iterations', 'PSNR (dB)', 'ms');
for sigma = [0.05 0.1]
  noisy = clean + sigma * demo_noise([256 256], 1, privateFolder);
  for tolerance = [1e-2 1e-3 1e-4 1e-5]
    started = tic;
    [y, info] = denoiseTV(noisy, 0.6 * sigma, 'Tolerance', tolerance, 'Threads', 1);
    elapsed = toc(started);
    fprintf('%6.2f %10g %12d %12.2f %10.1f\n', sigma, tolerance, info.iterations, psnr_db(y, clean), ...
      1000 * elapsed);
  end
end
end

function bound_table(clean, privateFolder)
% The bound on three kinds of data.
noise = demo_noise([256 256], 2, privateFolder);
cases = {
  'intensities 0..1', clean, 0.1, {0, -Inf}
  'zero-mean (phantom - mean)', clean - mean(clean(:)), 0.05, {0, -Inf}
  'offset: 0.5 + phantom', clean + 0.5, 0.1, {0, 0.5, -Inf}};
fprintf('\nThe lower bound (256 x 256 phantom, lambda = sigma, 200 iterations; PSNR with peak = range)\n');
for c = 1:size(cases, 1)
  [name, signal, sigma, bounds] = deal(cases{c, :});
  noisy = signal + sigma * noise;
  peak = max(signal(:)) - min(signal(:));
  score = @(y) 10 * log10(peak ^ 2 / mean((y(:) - signal(:)) .^ 2));
  fprintf('%-28s sigma %.2f: noisy %.2f dB', name, sigma, score(noisy));
  for b = 1:numel(bounds)
    fprintf(', bound %g %.2f dB', bounds{b}, score(smoothen(noisy, sigma, 200, bounds{b})));
  end
  fprintf('\n%28s denoiseTV, lambda = sigma:', '');
  for b = 1:numel(bounds)
    fprintf(' ''LowerBound'' %g %.2f dB;', bounds{b}, ...
      score(denoiseTV(noisy, sigma, 'LowerBound', bounds{b})));
  end
  fprintf('\n');
end
end

function edge_figure(outputFolder)
% A constant image: the last row and column sink, the last element most;
% padding at the end and cropping keeps them up.
y = smoothen(ones(64), 0.1, 100);
padded = smoothen(ones(68), 0.1, 100);
padded = padded(1:64, 1:64);
fprintf('\nEdges, ones(64), lambda 0.1, 100 iterations: first %.4f, middle %.4f, last row %.4f, last element %.4f\n', ...
  y(1, 1), y(32, 32), y(64, 32), y(64, 64));
fprintf('padded by 4 at the end and cropped: last row %.4f, last element %.4f, largest deviation %.4f\n', ...
  padded(64, 32), padded(64, 64), max(abs(padded(:) - 1)));
h = figure('Position', [0 0 900 380]);
set(h, 'PaperUnits', 'inches', 'PaperPosition', [0 0 10 4]);
plot(1:64, y(:, 32), '-o', 1:64, y(64, :), '-s', 1:64, padded(64, :), '-^', 'LineWidth', 1.2);
grid on;
xlim([40 64]);
xlabel('row (column 32) or column (last row)');
ylabel('smoothen(ones(64), 0.1, 100)');
legend({'column 32, down to the last row', 'last row, out to the last column', ...
  'last row, x padded by 4 and cropped'}, 'Location', 'southwest');
title('values outside the image count as 0: the last row and column sink');
print(h, fullfile(outputFolder, 'edges.png'), '-dpngcairo');
close(h);
end

function nan_figure(outputFolder)
% One NaN in the middle: the NaN region after 1, 5, 10, 20 and 30 iterations.
x = 0.5 + 0.1 * sin((1:64)' * (1:64));
x(32, 32) = NaN;
counts = [1 5 10 20 30];
panels = {};
fprintf('\nOne NaN in a 64 x 64 image: NaN pixels after k iterations:');
for k = counts
  y = smoothen(x, 0.1, k, -Inf);
  fprintf(' %d: %d;', k, nnz(isnan(y)));
  panels{end + 1} = double(~isnan(y)); %#ok<AGROW>
end
fprintf(' 100: %d\n', nnz(isnan(smoothen(x, 0.1, 100, -Inf))));
write_row(cellfun(@(p) kron(p, ones(3)), panels, 'UniformOutput', false), [0 1], ...
  fullfile(outputFolder, 'nan-spread.png'));
end

function time_table()
% One call as a user makes it: tic/toc around smoothen, fastest of 3 (the
% first call of a session is not counted).
fprintf('\nTime per call in GNU Octave (one core, fastest of 3), smoothen with 100 iterations\n');
fprintf('%12s %14s %14s %16s\n', 'size', 'smoothen (ms)', 'ns/px/iter', 'roughness (ms)');
for sz = {[256 256], [512 512], [1024 1024], [2048 2048], [256 256 64]}
  x = reshape(mod((1:prod(sz{1}))' * 7919, 1009) / 1009, sz{1});
  smoothen(x, 0.1, 1);
  best = Inf;
  bestR = Inf;
  for attempt = 1:3
    started = tic;
    smoothen(x, 0.1, 100);
    best = min(best, toc(started));
    started = tic;
    roughness(x);
    bestR = min(bestR, toc(started));
  end
  fprintf('%12s %14.1f %14.2f %16.2f\n', strjoin(arrayfun(@num2str, sz{1}, 'UniformOutput', false), 'x'), ...
    1000 * best, 1e9 * best / (numel(x) * 101), 1000 * bestR);
end
end

function write_row(panels, window, file)
% The panels side by side on a grey ground, grey levels window(1)..window(2).
gap = 8;
[height, width] = size(panels{1});
picture = 0.75 * ones(height + 2 * gap, numel(panels) * (width + gap) + gap);  % grey ground
for k = 1:numel(panels)
  panel = min(max((panels{k} - window(1)) / (window(2) - window(1)), 0), 1);
  panel(isnan(panels{k})) = 0;
  picture(gap + (1:height), gap + (k - 1) * (width + gap) + (1:width)) = panel;
end
imwrite(uint8(round(255 * picture)), file);
end
