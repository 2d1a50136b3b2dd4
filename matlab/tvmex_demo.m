function results = tvmex_demo(mode, outputFolder)
%TVMEX_DEMO  Denoise noisy Shepp-Logan phantoms with SMOOTHEN, measure them with ROUGHNESS.
%   TVMEX_DEMO runs the demo of the extensions on 256-by-256 and 512-by-512
%   Shepp-Logan phantoms with seeded Gaussian noise (standard deviation 0.1
%   on a phantom of range 0 to 1). It prints, for a few values of LAMBDA,
%   ITERATIONS and the lower bound, the roughness of the noisy and of the
%   denoised image, the PSNR of both against the clean phantom and the time
%   of one SMOOTHEN call (best of three), then denoises a stack of four noisy
%   slices in one call. It writes into the folder demo-output:
%     smoothen.png     clean | noisy | denoised, side by side, labelled
%     convergence.png  PSNR and objective against the number of iterations
%                      (convergence.txt holds the same numbers if the host
%                      cannot print a figure without a display)
%     stack.png        the noisy slices of the stack above the denoised ones
%     denoisetv.png    a corner of noisy | smoothen | denoiseTV, and
%                      denoiseTV's relative duality gap against the number
%                      of iterations (denoisetv.txt where the host cannot
%                      print a figure)
%
%   TVMEX_DEMO('quick') does the same on 64-by-64 phantoms with a shorter
%   convergence run, in a few seconds (the test suite runs it this way), and
%   writes into demo-output-quick, so that the full-size pictures stay.
%   TVMEX_DEMO(MODE, FOLDER) writes into FOLDER instead.
%   RESULTS = TVMEX_DEMO(...) also returns every printed figure in a struct.
%
%   The noise comes from a generator written in double arithmetic that is
%   exact in both hosts (private/seeded_gaussian_noise.m), so MATLAB and
%   GNU Octave add the same noise bit for bit. The same file runs in both.
%   The phantom is the host's PHANTOM where there is one (GNU Octave's image
%   package, MATLAB's Image Processing Toolbox); without it the demo draws
%   its own (private/shepp_logan.m), which gives the bits of GNU Octave's.
%
%   See also SMOOTHEN, ROUGHNESS, DENOISETV.

if nargin < 1 || isempty(mode)
  mode = 'full';
end
quick = strcmp(mode, 'quick');
if nargin < 2 || isempty(outputFolder)
  outputFolder = 'demo-output';
  if quick
    outputFolder = 'demo-output-quick';
  end
end
if ~quick && ~strcmp(mode, 'full')
  error('tvmex_demo:mode', 'MODE must be ''full'' or ''quick''.');
end

inOctave = exist('OCTAVE_VERSION', 'builtin') ~= 0;
if inOctave
  try
    pkg load image
  catch
    % No image package: the demo's own phantom stands in.
  end
  % octave-cli draws with gnuplot, which Octave flags as deprecated.
  warning('off', 'Octave:gnuplot-graphics');
end
if exist('smoothen', 'file') ~= 3 || exist('roughness', 'file') ~= 3
  error('tvmex_demo:noExtensions', ['The compiled smoothen and roughness are not on the path ' ...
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
fprintf('Phantom: %s.\n', phantom_source());
fprintf('PSNR against the clean phantom, peak 1. Time: best of 3 calls of smoothen.\n');

rows = struct('size', {}, 'lambda', {}, 'iterations', {}, 'lowerBound', {}, ...
  'roughnessNoisy', {}, 'roughnessDenoised', {}, 'psnrNoisy', {}, ...
  'psnrDenoised', {}, 'seconds', {});
for n = sizes
  clean = head_phantom(n);
  noisy = clean + sigma * seeded_gaussian_noise([n n], noiseSeed);
  roughnessNoisy = roughness(noisy);
  psnrNoisy = psnr_db(noisy, clean);
  fprintf('\nShepp-Logan phantom %d x %d: roughness clean %.1f, noisy %.1f; PSNR noisy %.2f dB\n', ...
    n, n, roughness(clean), roughnessNoisy, psnrNoisy);
  fprintf('%8s %10s %6s %18s %15s %10s\n', 'lambda', 'iterations', 'bound', ...
    'roughness denoised', 'PSNR denoised', 'ms/call');
  for k = 1:size(settings, 1)
    [lambda, iterations, lowerBound] = deal(settings(k, 1), settings(k, 2), settings(k, 3));
    [denoised, seconds] = timed_smoothen(noisy, lambda, iterations, lowerBound);
    row = struct('size', n, 'lambda', lambda, 'iterations', iterations, ...
      'lowerBound', lowerBound, 'roughnessNoisy', roughnessNoisy, ...
      'roughnessDenoised', roughness(denoised), 'psnrNoisy', psnrNoisy, ...
      'psnrDenoised', psnr_db(denoised, clean), 'seconds', seconds);
    rows(end + 1) = row; %#ok<AGROW>
    fprintf('%8.2f %10d %6s %18.1f %12.2f dB %10.2f\n', lambda, iterations, ...
      bound_text(lowerBound), row.roughnessDenoised, row.psnrDenoised, 1000 * seconds);
    if n == sizes(end) && k == shownSetting
      shown = struct('clean', clean, 'noisy', noisy, 'denoised', denoised, 'row', row);
    end
  end
end
results.table = rows;

results.files.smoothen = fullfile(outputFolder, 'smoothen.png');
write_comparison(shown, sigma, results.files.smoothen);

results.convergence = convergence_run(convergenceSize, sigma, noiseSeed, ...
  convergenceIterations, referenceIterations);
[results.files.convergence, plotted] = write_convergence(results.convergence, outputFolder);
if ~plotted
  fprintf('This host could not print a figure without a display: see %s\n', ...
    results.files.convergence);
end

results.stack = stack_run(convergenceSize, sigma, noiseSeed);
results.files.stack = fullfile(outputFolder, 'stack.png');
write_stack(results.stack, results.files.stack);
results.denoiseTV = demo_denoisetv(quick, sigma, noiseSeed, outputFolder);

fprintf('\nWrote %s, %s and %s\n', results.files.smoothen, results.files.convergence, ...
  results.files.stack);
end

function text = phantom_source()
if exist('phantom', 'file') == 2
  text = sprintf('phantom of the host (%s)', which('phantom'));
else
  text = 'the demo''s own Shepp-Logan (no phantom on this host)';
end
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
% Best of three calls, so that a first call's page faults do not count. A
% bound of 0 uses the three-input form, so that both forms are exercised.
seconds = Inf;
for attempt = 1:3
  started = tic;
  if lowerBound == 0
    denoised = smoothen(noisy, lambda, iterations);
  else
    denoised = smoothen(noisy, lambda, iterations, lowerBound);
  end
  seconds = min(seconds, toc(started));
end
end

function value = psnr_db(image, reference)
% The phantom's peak value is 1.
value = 10 * log10(1 / mean((image(:) - reference(:)) .^ 2));
end

function value = objective(denoised, noisy, lambda)
% What smoothen minimises over the images at or above its bound:
% 1/2*||y - x||^2 + lambda*TV(y), where TV takes forward differences with
% the values outside the image taken as 0 (unlike roughness, periodic).
[m, n] = size(denoised);
down = denoised - [denoised(2:end, :); zeros(1, n)];
right = denoised - [denoised(:, 2:end), zeros(m, 1)];
value = 0.5 * sum((denoised(:) - noisy(:)) .^ 2) + lambda * sum(sqrt(down(:) .^ 2 + right(:) .^ 2));
end

function run = convergence_run(n, sigma, noiseSeed, iterations, referenceIterations)
% PSNR and objective after k iterations, for two lambdas, with and without
% the lower bound. Both objectives of one lambda are compared with the same
% reference, a long run without the bound: without the bound the gap closes,
% with it the gap levels off where the bound costs objective.
clean = head_phantom(n);
noisy = clean + sigma * seeded_gaussian_noise([n n], noiseSeed);
cases = [0.05 0; 0.05 -Inf; 0.1 0; 0.1 -Inf];  % lambda, lower bound
count = size(cases, 1);
run = struct('size', n, 'sigma', sigma, 'cases', cases, 'iterations', iterations, ...
  'referenceIterations', referenceIterations, 'psnr', zeros(numel(iterations), count), ...
  'relativeGap', zeros(numel(iterations), count));
for c = 1:count
  [lambda, lowerBound] = deal(cases(c, 1), cases(c, 2));
  reference = objective(smoothen(noisy, lambda, referenceIterations, -Inf), noisy, lambda);
  for k = 1:numel(iterations)
    denoised = smoothen(noisy, lambda, iterations(k), lowerBound);
    run.psnr(k, c) = psnr_db(denoised, clean);
    run.relativeGap(k, c) = objective(denoised, noisy, lambda) / reference - 1;
  end
end

fprintf('\nConvergence on the %d x %d phantom: PSNR (dB) and objective gap after k iterations\n', n, n);
fprintf('(gap: objective / objective after %d iterations without bound - 1, for each lambda)\n', ...
  referenceIterations);
fprintf('%10s', '');
for c = 1:count
  fprintf('%23s', case_name(cases(c, :)));
end
fprintf('\n%10s', 'k');
headings = repmat({'PSNR', 'gap'}, 1, count);
fprintf('%11s %11s', headings{:});
fprintf('\n');
for k = 1:numel(iterations)
  fprintf('%10d', iterations(k));
  fprintf('%11.2f %11.2e', [run.psnr(k, :); run.relativeGap(k, :)]);
  fprintf('\n');
end
end

function text = case_name(lambdaAndBound)
if isinf(lambdaAndBound(2))
  text = sprintf('lambda %g, no bound', lambdaAndBound(1));
else
  text = sprintf('lambda %g, bound %g', lambdaAndBound(1), lambdaAndBound(2));
end
end

function stack = stack_run(n, sigma, noiseSeed)
% Four slices through an ellipsoidal head: the phantom's ellipses shrink as
% the slice moves away from the centre. The stack is denoised in one call,
% and every slice of the result must equal the 2-D call on that slice.
heights = [0 0.35 0.55 0.7];
lambda = 0.1;
iterations = 100;
[~, ellipses] = head_phantom(n);
clean = zeros(n, n, numel(heights));
for k = 1:numel(heights)
  slice = ellipses;
  slice(:, 2:5) = slice(:, 2:5) * sqrt(1 - heights(k) ^ 2);
  clean(:, :, k) = head_phantom(slice, n);
end
noisy = clean + sigma * seeded_gaussian_noise(size(clean), noiseSeed + 1);
started = tic;
denoised = smoothen(noisy, lambda, iterations);
seconds = toc(started);
stack = struct('size', n, 'heights', heights, 'sigma', sigma, 'lambda', lambda, ...
  'iterations', iterations, 'noisy', noisy, 'denoised', denoised, 'seconds', seconds, ...
  'roughnessNoisy', roughness(noisy), 'roughnessDenoised', roughness(denoised), ...
  'psnrNoisy', zeros(size(heights)), 'psnrDenoised', zeros(size(heights)), ...
  'slicesMatch', true(size(heights)));
for k = 1:numel(heights)
  stack.psnrNoisy(k) = psnr_db(noisy(:, :, k), clean(:, :, k));
  stack.psnrDenoised(k) = psnr_db(denoised(:, :, k), clean(:, :, k));
  stack.slicesMatch(k) = isequal(denoised(:, :, k), smoothen(noisy(:, :, k), lambda, iterations));
end

fprintf('\nStack of %d noisy %d x %d slices (sigma %g), lambda %g, %d iterations: one call, %.1f ms\n', ...
  numel(heights), n, n, sigma, lambda, iterations, 1000 * seconds);
fprintf('roughness of the stack: noisy %.1f, denoised %.1f\n', stack.roughnessNoisy, ...
  stack.roughnessDenoised);
fprintf('%6s %12s %15s %26s\n', 'slice', 'PSNR noisy', 'PSNR denoised', ...
  'equal to 2-D call on it');
for k = 1:numel(heights)
  fprintf('%6d %9.2f dB %12.2f dB %26s\n', k, stack.psnrNoisy(k), stack.psnrDenoised(k), ...
    yes_no(stack.slicesMatch(k)));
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
% Top row: the whole images; bottom row: the three small ellipses near the
% bottom of the phantom, enlarged 4 times by pixel replication.
row = shown.row;
n = row.size;
images = {shown.clean, shown.noisy, shown.denoised};
detailRows = round(0.68 * n) + (1:n / 4);
detailColumns = round(3 * n / 8) + (1:n / 4);
details = cell(1, 3);
for k = 1:3
  details{k} = kron(images{k}(detailRows, detailColumns), ones(4));
end
titles = {sprintf('clean phantom, %d x %d', n, n), sprintf('noisy, sigma %g', sigma), ...
  sprintf('smoothen(x, %g, %d)', row.lambda, row.iterations)};
figures = {sprintf('roughness %.0f', roughness(shown.clean)), ...
  sprintf('PSNR %.2f dB, roughness %.0f', row.psnrNoisy, row.roughnessNoisy), ...
  sprintf('PSNR %.2f dB, roughness %.0f', row.psnrDenoised, row.roughnessDenoised)};
detailTitles = {'clean, detail', 'noisy, detail', 'denoised, detail'};
detailText = sprintf('rows %d-%d, columns %d-%d, 4x', detailRows(1), detailRows(end), ...
  detailColumns(1), detailColumns(end));
[window, note] = display_range();
imwrite(labelled_panels({images, details}, {titles, detailTitles}, ...
  {figures, repmat({detailText}, 1, 3)}, window, {note}), file);
end

function [window, note] = display_range()
% The skull (1.0) is much brighter than the tissue (0.1 to 0.4); a window
% that clips it shows the tissue and the noise in it.
window = [0 0.5];
note = 'Grey levels 0 (black) to 0.5 (white), brighter clipped.';
end

function write_stack(stack, file)
count = numel(stack.heights);
panels = {cell(1, count), cell(1, count)};
titles = panels;
figures = panels;
for k = 1:count
  panels{1}{k} = stack.noisy(:, :, k);
  panels{2}{k} = stack.denoised(:, :, k);
  titles{1}{k} = sprintf('slice %d, noisy', k);
  titles{2}{k} = sprintf('slice %d, denoised', k);
  figures{1}{k} = sprintf('PSNR %.2f dB', stack.psnrNoisy(k));
  figures{2}{k} = sprintf('PSNR %.2f dB', stack.psnrDenoised(k));
end
[window, note] = display_range();
footer = {sprintf('One call: smoothen(x, %g, %d) on the %d x %d x %d stack.', ...
  stack.lambda, stack.iterations, stack.size, stack.size, count), note};
imwrite(labelled_panels(panels, titles, figures, window, footer), file);
end

function picture = labelled_panels(panels, titles, figures, window, footer)
% Grey-level picture of rows of equally sized panels, each with two lines of
% text above it, and the lines of the footer below, on a white ground.
% Intensities window(1)..window(2) map to black..white; values outside clip.
scale = 2;
margin = 16;
lineHeight = 10 * scale;
[height, width] = size(panels{1}{1});
columns = numel(panels{1});
cellHeight = 2 * lineHeight + 6 + height;
panelsBottom = margin + numel(panels) * (cellHeight + margin);
picture = ones(panelsBottom + numel(footer) * lineHeight + margin / 2, ...
  margin + columns * (width + margin));
for r = 1:numel(panels)
  top = margin + (r - 1) * (cellHeight + margin);
  for c = 1:numel(panels{r})
    left = margin + (c - 1) * (width + margin);
    picture = draw_text(picture, titles{r}{c}, top, left, scale, width);
    picture = draw_text(picture, figures{r}{c}, top + lineHeight, left, scale, width);
    panel = min(max((panels{r}{c} - window(1)) / (window(2) - window(1)), 0), 1);
    picture(top + 2 * lineHeight + 6 + (1:height), left + (1:width)) = panel;
  end
end
for k = 1:numel(footer)
  picture = draw_text(picture, footer{k}, panelsBottom + (k - 1) * lineHeight, margin, ...
    scale, size(picture, 2) - 2 * margin);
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
% Plots when the host can print a figure that has no window; otherwise
% writes the same numbers as a table.
file = fullfile(outputFolder, 'convergence.png');
plotted = true;
try
  [figureHandle, cleanup] = offscreen_figure([1080 432]); %#ok<ASGLU>
  count = size(run.cases, 1);
  names = cell(1, count);
  for c = 1:count
    names{c} = case_name(run.cases(c, :));
  end

  axes('Position', [0.065 0.12 0.41 0.8]);
  for c = 1:count
    style = case_style(run.cases(c, :));
    semilogx(run.iterations, run.psnr(:, c), style{:});
    hold on;
  end
  hold off;
  grid on;
  xlabel('iterations k');
  ylabel('PSNR against the clean phantom (dB)');
  title(sprintf('PSNR of smoothen(x, lambda, k), %d x %d, sigma %g', run.size, run.size, ...
    run.sigma));
  legend(names, 'Location', 'southeast');

  axes('Position', [0.57 0.12 0.41 0.8]);
  for c = 1:count
    positive = run.relativeGap(:, c) > 0;
    style = case_style(run.cases(c, :));
    loglog(run.iterations(positive), run.relativeGap(positive, c), style{:});
    hold on;
  end
  hold off;
  grid on;
  xlabel('iterations k');
  ylabel('objective / minimum without bound - 1');
  title(sprintf('objective gap (minimum: %d iterations, no bound)', run.referenceIterations));
  legend(names, 'Location', 'southwest');

  options = png_options();
  print(figureHandle, file, options{:});
catch failure
  plotted = false;
  file = fullfile(outputFolder, 'convergence.txt');
  write_convergence_table(run, file, failure.message);
end
end

function style = case_style(lambdaAndBound)
% One colour per lambda; solid with circles under the bound 0, dashed with
% squares without a bound.
if lambdaAndBound(1) < 0.075
  colour = [0 0.45 0.74];
else
  colour = [0.85 0.33 0.1];
end
if isinf(lambdaAndBound(2))
  style = {'--s', 'Color', colour, 'LineWidth', 1.5};
else
  style = {'-o', 'Color', colour, 'LineWidth', 1.5};
end
end

function write_convergence_table(run, file, reason)
handle = fopen(file, 'w');
fprintf(handle, '%% No plot: %s\n%% k', reason);
for c = 1:size(run.cases, 1)
  fprintf(handle, ', PSNR (dB) and gap for %s', case_name(run.cases(c, :)));
end
fprintf(handle, '\n');
for k = 1:numel(run.iterations)
  fprintf(handle, '%d', run.iterations(k));
  fprintf(handle, ' %.4f %.6e', [run.psnr(k, :); run.relativeGap(k, :)]);
  fprintf(handle, '\n');
end
fclose(handle);
end
