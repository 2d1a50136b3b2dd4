function results = demo(mode, outputFolder)
%DEMO  Denoise noisy Shepp-Logan phantoms with SMOOTHEN, measure them with ROUGHNESS.
%   DEMO runs the demo of the two extensions on 256-by-256 and 512-by-512
%   Shepp-Logan phantoms with seeded Gaussian noise (standard deviation 0.1
%   on a phantom of range 0 to 1). It prints, for a few values of LAMBDA,
%   ITERATIONS and the lower bound, the roughness of the noisy and of the
%   denoised image, the PSNR of both against the clean phantom and the time
%   of the SMOOTHEN call, then denoises a stack of four noisy slices in one
%   call. It writes into the folder demo-output:
%     smoothen.png     clean | noisy | denoised, side by side, labelled
%     convergence.png  PSNR and objective against the number of iterations
%                      (convergence.txt holds the same numbers if the host
%                      cannot print a figure without a display)
%     stack.png        the noisy slices of the stack above the denoised ones
%
%   DEMO('quick') does the same on 64-by-64 phantoms with a shorter
%   convergence run, in a few seconds (the test suite runs it this way).
%   DEMO(MODE, FOLDER) writes into FOLDER instead of demo-output.
%   RESULTS = DEMO(...) also returns every printed figure in a struct.
%
%   The noise comes from a generator written in double arithmetic that is
%   exact in both hosts (private/seeded_gaussian_noise.m), so MATLAB and
%   GNU Octave add the same noise bit for bit. The same file runs in both;
%   in GNU Octave it needs the image package for PHANTOM, in MATLAB the
%   Image Processing Toolbox.
%
%   See also SMOOTHEN, ROUGHNESS.

if nargin < 1 || isempty(mode)
  mode = 'full';
end
if nargin < 2 || isempty(outputFolder)
  outputFolder = 'demo-output';
end
quick = strcmp(mode, 'quick');
if ~quick && ~strcmp(mode, 'full')
  error('demo:mode', 'MODE must be ''full'' or ''quick''.');
end

inOctave = exist('OCTAVE_VERSION', 'builtin') ~= 0;
if inOctave
  pkg load image
  % octave-cli draws with gnuplot, which Octave flags as deprecated.
  warning('off', 'Octave:gnuplot-graphics');
end
if exist('smoothen', 'file') ~= 3 || exist('roughness', 'file') ~= 3
  error('demo:noExtensions', ['The compiled smoothen and roughness are not on the path ' ...
    '(make demo builds them into build/mex/octave and adds that folder).']);
end
if ~exist(outputFolder, 'dir')
  mkdir(outputFolder);
end

sigma = 0.1;
noiseSeed = 1;
if quick
  sizes = 64;
  convergenceSize = 64;
  convergenceIterations = [1 2 3 5 10 20 50 100];
  referenceIterations = 1000;
else
  sizes = [256 512];
  convergenceSize = 256;
  convergenceIterations = [1 2 3 5 7 10 15 20 30 50 70 100 150 200 300 500];
  referenceIterations = 5000;
end
% lambda, iterations, lower bound (0 is also what the three-input call uses)
settings = [
  0.05   50     0
  0.05   50  -Inf
  0.10   10     0
  0.10   50     0
  0.10  200     0
  0.10  200  -Inf
  0.20  200     0];
shownSetting = 5;

fprintf('tvmex demo in %s; smoothen from %s\n', host_name(inOctave), which('smoothen'));
fprintf('Noise: Gaussian, sigma %g, seed %d (same bits in MATLAB and GNU Octave).\n', ...
  sigma, noiseSeed);
fprintf('PSNR against the clean phantom, peak 1. Time: one call of smoothen.\n');

rows = struct('size', {}, 'lambda', {}, 'iterations', {}, 'lowerBound', {}, ...
  'roughnessNoisy', {}, 'roughnessDenoised', {}, 'psnrNoisy', {}, ...
  'psnrDenoised', {}, 'seconds', {});
for n = sizes
  clean = phantom(n);
  noisy = clean + sigma * seeded_gaussian_noise([n n], noiseSeed);
  roughnessNoisy = roughness(noisy);
  psnrNoisy = psnr_db(noisy, clean);
  fprintf('\nShepp-Logan phantom %d x %d: roughness clean %.1f, noisy %.1f; PSNR noisy %.2f dB\n', ...
    n, n, roughness(clean), roughnessNoisy, psnrNoisy);
  fprintf('%8s %10s %6s %18s %18s %15s %10s\n', 'lambda', 'iterations', 'bound', ...
    'roughness noisy', 'roughness denoised', 'PSNR denoised', 'ms/call');
  for k = 1:size(settings, 1)
    [lambda, iterations, lowerBound] = deal(settings(k, 1), settings(k, 2), settings(k, 3));
    [denoised, seconds] = timed_smoothen(noisy, lambda, iterations, lowerBound);
    row = struct('size', n, 'lambda', lambda, 'iterations', iterations, ...
      'lowerBound', lowerBound, 'roughnessNoisy', roughnessNoisy, ...
      'roughnessDenoised', roughness(denoised), 'psnrNoisy', psnrNoisy, ...
      'psnrDenoised', psnr_db(denoised, clean), 'seconds', seconds);
    rows(end + 1) = row; %#ok<AGROW>
    fprintf('%8.2f %10d %6s %18.1f %18.1f %12.2f dB %10.2f\n', lambda, iterations, ...
      bound_text(lowerBound), row.roughnessNoisy, row.roughnessDenoised, ...
      row.psnrDenoised, 1000 * seconds);
    if n == sizes(end) && k == shownSetting
      shown = struct('clean', clean, 'noisy', noisy, 'denoised', denoised, 'row', row);
    end
  end
end
results.table = rows;

results.files.smoothen = fullfile(outputFolder, 'smoothen.png');
write_comparison(shown, sigma, results.files.smoothen);

results.convergence = convergence_run(convergenceSize, sigma, noiseSeed, 0.1, ...
  convergenceIterations, referenceIterations);
[results.files.convergence, plotted] = write_convergence(results.convergence, outputFolder);
if ~plotted
  fprintf('This host could not print a figure without a display: see %s\n', ...
    results.files.convergence);
end

results.stack = stack_run(convergenceSize, noiseSeed);
results.files.stack = fullfile(outputFolder, 'stack.png');
write_stack(results.stack, results.files.stack);

fprintf('\nWrote %s, %s and %s\n', results.files.smoothen, results.files.convergence, ...
  results.files.stack);
end

function name = host_name(inOctave)
if inOctave
  name = ['GNU Octave ' OCTAVE_VERSION];
else
  name = ['MATLAB ' version];
end
end

function text = bound_text(lowerBound)
if isinf(lowerBound)
  text = 'none';
else
  text = sprintf('%g', lowerBound);
end
end

function [denoised, seconds] = timed_smoothen(noisy, lambda, iterations, lowerBound)
% A bound of 0 uses the three-input form, so that both forms are exercised.
if lowerBound == 0
  started = tic;
  denoised = smoothen(noisy, lambda, iterations);
  seconds = toc(started);
else
  started = tic;
  denoised = smoothen(noisy, lambda, iterations, lowerBound);
  seconds = toc(started);
end
end

function value = psnr_db(image, reference)
% The phantom's peak value is 1.
value = 10 * log10(1 / mean((image(:) - reference(:)) .^ 2));
end

function value = objective(denoised, noisy, lambda)
% The function smoothen minimises: 1/2*||y - x||^2 + lambda*TV(y), where TV
% takes forward differences with the values outside the image taken as 0
% (unlike roughness, which is periodic).
[m, n] = size(denoised);
down = denoised - [denoised(2:end, :); zeros(1, n)];
right = denoised - [denoised(:, 2:end), zeros(m, 1)];
value = 0.5 * sum((denoised(:) - noisy(:)) .^ 2) + lambda * sum(sqrt(down(:) .^ 2 + right(:) .^ 2));
end

function run = convergence_run(n, sigma, noiseSeed, lambda, iterations, referenceIterations)
clean = phantom(n);
noisy = clean + sigma * seeded_gaussian_noise([n n], noiseSeed);
bounds = [0 -Inf];
run = struct('size', n, 'lambda', lambda, 'iterations', iterations, ...
  'referenceIterations', referenceIterations, 'lowerBounds', bounds, ...
  'psnr', zeros(numel(iterations), 2), 'objective', zeros(numel(iterations), 2), ...
  'referenceObjective', zeros(1, 2));
for b = 1:2
  for k = 1:numel(iterations)
    denoised = smoothen(noisy, lambda, iterations(k), bounds(b));
    run.psnr(k, b) = psnr_db(denoised, clean);
    run.objective(k, b) = objective(denoised, noisy, lambda);
  end
  run.referenceObjective(b) = objective(smoothen(noisy, lambda, referenceIterations, bounds(b)), ...
    noisy, lambda);
end
gap = run.objective ./ repmat(run.referenceObjective, numel(iterations), 1) - 1;
run.relativeGap = gap;

fprintf('\nConvergence on the %d x %d phantom, lambda %g: PSNR and objective gap\n', n, n, lambda);
fprintf('(objective / objective after %d iterations - 1)\n', referenceIterations);
fprintf('%10s %14s %14s %14s %14s\n', 'iterations', 'PSNR bound 0', 'gap bound 0', ...
  'PSNR no bound', 'gap no bound');
for k = 1:numel(iterations)
  fprintf('%10d %11.2f dB %14.3e %11.2f dB %14.3e\n', iterations(k), run.psnr(k, 1), ...
    gap(k, 1), run.psnr(k, 2), gap(k, 2));
end
end

function stack = stack_run(n, noiseSeed)
% Four slices of one phantom with growing noise, denoised in one call; every
% slice of the result must equal the two-dimensional call on that slice.
sigmas = [0.05 0.1 0.15 0.2];
lambda = 0.1;
iterations = 100;
clean = phantom(n);
noise = seeded_gaussian_noise([n n numel(sigmas)], noiseSeed + 1);
noisy = repmat(clean, [1 1 numel(sigmas)]) + noise .* repmat(reshape(sigmas, 1, 1, []), n, n);
started = tic;
denoised = smoothen(noisy, lambda, iterations);
seconds = toc(started);
stack = struct('size', n, 'sigmas', sigmas, 'lambda', lambda, 'iterations', iterations, ...
  'noisy', noisy, 'denoised', denoised, 'seconds', seconds, ...
  'roughnessNoisy', roughness(noisy), 'roughnessDenoised', roughness(denoised), ...
  'psnrNoisy', zeros(size(sigmas)), 'psnrDenoised', zeros(size(sigmas)), ...
  'slicesMatch', true(size(sigmas)));
for k = 1:numel(sigmas)
  stack.psnrNoisy(k) = psnr_db(noisy(:, :, k), clean);
  stack.psnrDenoised(k) = psnr_db(denoised(:, :, k), clean);
  stack.slicesMatch(k) = isequal(denoised(:, :, k), smoothen(noisy(:, :, k), lambda, iterations));
end

fprintf('\nStack of %d noisy %d x %d slices, lambda %g, %d iterations, one call: %.1f ms\n', ...
  numel(sigmas), n, n, lambda, iterations, 1000 * seconds);
fprintf('roughness of the stack: noisy %.1f, denoised %.1f\n', stack.roughnessNoisy, ...
  stack.roughnessDenoised);
fprintf('%6s %7s %12s %15s %28s\n', 'slice', 'sigma', 'PSNR noisy', 'PSNR denoised', ...
  'same as a 2-D call on it');
for k = 1:numel(sigmas)
  fprintf('%6d %7.2f %9.2f dB %12.2f dB %28s\n', k, sigmas(k), stack.psnrNoisy(k), ...
    stack.psnrDenoised(k), yes_no(stack.slicesMatch(k)));
end
end

function text = yes_no(flag)
if flag
  text = 'yes, bit for bit';
else
  text = 'NO';
end
end

function write_comparison(shown, sigma, file)
row = shown.row;
panels = {shown.clean, shown.noisy, shown.denoised};
titles = {sprintf('clean phantom, %d x %d', row.size, row.size), ...
  sprintf('noisy, sigma %g', sigma), ...
  sprintf('smoothen(x, %g, %d)', row.lambda, row.iterations)};
figures = {sprintf('roughness %.0f', roughness(shown.clean)), ...
  sprintf('PSNR %.2f dB, roughness %.0f', row.psnrNoisy, row.roughnessNoisy), ...
  sprintf('PSNR %.2f dB, roughness %.0f', row.psnrDenoised, row.roughnessDenoised)};
imwrite(labelled_panels({panels}, {titles}, {figures}), file);
end

function write_stack(stack, file)
count = numel(stack.sigmas);
noisyPanels = cell(1, count);
denoisedPanels = cell(1, count);
noisyTitles = cell(1, count);
denoisedTitles = cell(1, count);
noisyFigures = cell(1, count);
denoisedFigures = cell(1, count);
for k = 1:count
  noisyPanels{k} = stack.noisy(:, :, k);
  denoisedPanels{k} = stack.denoised(:, :, k);
  noisyTitles{k} = sprintf('slice %d, sigma %g', k, stack.sigmas(k));
  denoisedTitles{k} = sprintf('denoised slice %d', k);
  noisyFigures{k} = sprintf('PSNR %.2f dB', stack.psnrNoisy(k));
  denoisedFigures{k} = sprintf('PSNR %.2f dB', stack.psnrDenoised(k));
end
imwrite(labelled_panels({noisyPanels, denoisedPanels}, {noisyTitles, denoisedTitles}, ...
  {noisyFigures, denoisedFigures}), file);
end

function picture = labelled_panels(panels, titles, figures)
% Grey-level picture of rows of equally sized panels, each with two lines of
% text above it, on a white ground. Intensities 0..1 map to black..white,
% values outside are clipped.
scale = 2;
margin = 16;
lineHeight = 10 * scale;
[height, width] = size(panels{1}{1});
columns = numel(panels{1});
cellHeight = 2 * lineHeight + 6 + height;
picture = ones(margin + numel(panels) * (cellHeight + margin), ...
  margin + columns * (width + margin));
for r = 1:numel(panels)
  top = margin + (r - 1) * (cellHeight + margin);
  for c = 1:numel(panels{r})
    left = margin + (c - 1) * (width + margin);
    picture = draw_text(picture, titles{r}{c}, top, left, scale, width);
    picture = draw_text(picture, figures{r}{c}, top + lineHeight, left, scale, width);
    panel = min(max(panels{r}{c}, 0), 1);
    picture(top + 2 * lineHeight + 6 + (1:height), left + (1:width)) = panel;
  end
end
picture = uint8(round(255 * picture));
end

function picture = draw_text(picture, text, top, left, scale, maxWidth)
mask = bitmap_text(text, scale);
mask = mask(:, 1:min(end, maxWidth));
region = picture(top + (1:size(mask, 1)), left + (1:size(mask, 2)));
region(mask) = 0.1;
picture(top + (1:size(mask, 1)), left + (1:size(mask, 2))) = region;
end

function [file, plotted] = write_convergence(run, outputFolder)
file = fullfile(outputFolder, 'convergence.png');
plotted = true;
try
  figureHandle = figure('visible', 'off');
  cleanup = onCleanup(@() close(figureHandle));
  set(figureHandle, 'PaperUnits', 'inches', 'PaperPosition', [0 0 11 4.2]);
  labels = {'lower bound 0', 'no lower bound'};
  styles = {'-o', '--s'};

  subplot(1, 2, 1);
  for b = 1:2
    semilogx(run.iterations, run.psnr(:, b), styles{b}, 'LineWidth', 1.5);
    hold on;
  end
  hold off;
  grid on;
  xlabel('iterations');
  ylabel('PSNR against the clean phantom (dB)');
  title(sprintf('smoothen(x, %g, k) on the %d x %d phantom', run.lambda, run.size, run.size));
  legend(labels, 'Location', 'southeast');

  subplot(1, 2, 2);
  for b = 1:2
    positive = run.relativeGap(:, b) > 0;
    loglog(run.iterations(positive), run.relativeGap(positive, b), styles{b}, 'LineWidth', 1.5);
    hold on;
  end
  % The rate that the fast gradient projection guarantees for the dual.
  guide = run.relativeGap(1, 1) ./ run.iterations .^ 2;
  loglog(run.iterations, guide, ':k');
  hold off;
  grid on;
  xlabel('iterations k');
  ylabel(sprintf('objective / objective(%d iterations) - 1', run.referenceIterations));
  title('objective 1/2 |y - x|^2 + lambda TV(y)');
  legend([labels, {'1/k^2'}], 'Location', 'southwest');

  print(figureHandle, file, '-dpng', '-r100');
catch failure
  plotted = false;
  file = fullfile(outputFolder, 'convergence.txt');
  write_convergence_table(run, file, failure.message);
end
end

function write_convergence_table(run, file, reason)
handle = fopen(file, 'w');
fprintf(handle, '%% %s\n', reason);
fprintf(handle, '%% iterations, PSNR bound 0 (dB), gap bound 0, PSNR no bound (dB), gap no bound\n');
for k = 1:numel(run.iterations)
  fprintf(handle, '%d %.4f %.6e %.4f %.6e\n', run.iterations(k), run.psnr(k, 1), ...
    run.relativeGap(k, 1), run.psnr(k, 2), run.relativeGap(k, 2));
end
fclose(handle);
end
