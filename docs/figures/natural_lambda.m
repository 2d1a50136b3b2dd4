function results = natural_lambda(threads, sweepFiles, names, varargin)
%NATURAL_LAMBDA  Measure the best lambda of denoiseTV on natural images, and the automatic one.
%   NATURAL_LAMBDA prints the tables of docs/user-guide.md, section 1: for
%   photos, textures, scanned text (python3-skimage's data folder; scipy's
%   face and ascent from python3-scipy; grace_hopper from
%   python-matplotlib-data) and MRI volumes (mricron-data's templates),
%   each with Gaussian noise of sigma
%   0.02, 0.05, 0.1 and 0.2 added (and 0.03, 0.07 and 0.15 on the images
%   marked 'check'), the lambda of best PSNR (and of best SSIM, for the 2-D
%   images) as a fraction of sigma, found on a grid of fractions. Then the
%   rule of denoiseTVLambda, lambda = A * sigmaHat / (1 + B * (detail - 1))
%   (sigmaHat and detail its estimates), with A and B fitted on the images
%   marked 'tune' only; and how far the PSNR of denoiseTV(x, 'auto') is from
%   the best on the images marked 'check', which the fit never saw.
%   NATURAL_LAMBDA(THREADS) runs denoiseTV on that many threads (default 6).
%   NATURAL_LAMBDA(THREADS, FILE, NAMES) sweeps only the images NAMES (a
%   cell array) and saves the sweep in FILE, so that parts can run side by
%   side; NATURAL_LAMBDA(THREADS, FILES) takes the sweeps from the FILES (a
%   cell array) and measures only the automatic choice.
%   NATURAL_LAMBDA(THREADS, 'seeds', CASES, SEEDS) measures the best and the
%   automatic lambda again on other noise: CASES is a cell array of rows
%   {name, sigma}, SEEDS the noise seeds (default 1001, 2002 and 3003).
%   RESULTS holds every measured figure.
%
%   Needs the extensions on the path (pkg load tvmex, or the build folder)
%   and apt-get install python3-skimage python3-scipy python-matplotlib-data
%   mricron-data (and bzip2). The sweep for the guide ran as five parts side
%   by side, 4 threads each, in about ten minutes (on a shared machine), and
%   two more for the last five images of the table (2 threads each, about
%   two minutes), then NATURAL_LAMBDA(4, FILES) on the seven (about four
%   minutes; natural_lambda.txt beside this file holds what they printed):
%     natural_lambda(4, '/tmp/sweep-1.mat', {'camera', 'coffee', 'coins', 'brick', 'page', 'ch2'})
%     ... (the other images in six more parts), then
%     natural_lambda(4, {'/tmp/sweep-1.mat', ..., '/tmp/sweep-7.mat'})
%     octave-cli --eval "pkg load tvmex; addpath docs/figures; natural_lambda"

if nargin < 1
  threads = 6;
end
skimage = '/usr/lib/python3/dist-packages/skimage/data';
mricron = '/usr/share/mricron/templates';
scipy = '/usr/lib/python3/dist-packages/scipy/misc';
matplotlib = '/usr/share/matplotlib/mpl-data/sample_data';
% name, kind, set, loader
images = {
  'camera',           'photo',   'tune',  @() picture(skimage, 'camera.png')
  'coffee',           'photo',   'tune',  @() picture(skimage, 'coffee.png')
  'coins',            'photo',   'tune',  @() picture(skimage, 'coins.png')
  'astronaut',        'photo',   'check', @() picture(skimage, 'astronaut.png')
  'chelsea',          'photo',   'check', @() picture(skimage, 'chelsea.png')
  'rocket',           'photo',   'check', @() picture(skimage, 'rocket.jpg')
  'motorcycle_left',  'photo',   'check', @() picture(skimage, 'motorcycle_left.png')
  'hubble_deep_field','photo',   'check', @() picture(skimage, 'hubble_deep_field.jpg')
  'moon',             'photo',   'tune',  @() picture(skimage, 'moon.png')
  'cell',             'photo',   'check', @() picture(skimage, 'cell.png')
  'ihc',              'photo',   'check', @() picture(skimage, 'ihc.png')
  'brick',            'texture', 'tune',  @() picture(skimage, 'brick.png')
  'grass',            'texture', 'check', @() picture(skimage, 'grass.png')
  'gravel',           'texture', 'check', @() picture(skimage, 'gravel.png')
  'page',             'text',    'tune',  @() picture(skimage, 'page.png')
  'text',             'text',    'check', @() picture(skimage, 'text.png')
  'ch2',              'mri',     'tune',  @() volume(mricron, 'ch2.nii.gz')
  'inia19-t1-brain',  'mri',     'check', @() volume(mricron, 'inia19-t1-brain.nii.gz')
  'natbrainlab',      'mri',     'check', @() volume(mricron, 'natbrainlab.nii.gz')
  'face',             'photo',   'tune',  @() raccoon(scipy)
  'ascent',           'photo',   'tune',  @() ascent(scipy)
  'grace_hopper',     'photo',   'tune',  @() picture(matplotlib, 'grace_hopper.jpg')
  'retina',           'photo',   'tune',  @() picture(skimage, 'retina.jpg')
  'clock_motion',     'photo',   'tune',  @() picture(skimage, 'clock_motion.png')
};
sigmas = [0.02 0.05 0.1 0.2];
checkSigmas = [0.03 0.07 0.15];
fractions = [0.1 0.15 0.2:0.05:0.9 1 1.1 1.2 1.35 1.5];

if nargin >= 3 && ischar(sweepFiles) && strcmp(sweepFiles, 'seeds')
  seeds = [1001 2002 3003];
  if nargin >= 4
    seeds = varargin{1};
  end
  results = other_noise(images, names, seeds, fractions, threads);
  return;
end
if nargin >= 3
  pick = ismember(images(:, 1), names);
  results = sweep(images(pick, :), sigmas, checkSigmas, fractions, threads);
  save('-binary', sweepFiles, 'results');
  return;
end
if nargin >= 2
  parts = cellfun(@(file) load(file).results, sweepFiles, 'UniformOutput', false);
  results = [parts{:}];
  % The table above decides what is tuned on.
  for r = 1:numel(results)
    results(r).set = images{strcmp(images(:, 1), results(r).name), 3};
  end
else
  results = sweep(images, sigmas, checkSigmas, fractions, threads);
end
fitted = fit_rule(results);
results = automatic(results, images, threads);
report(results, [sigmas checkSigmas], fitted);
end

function results = sweep(images, sigmas, checkSigmas, fractions, threads)
rows = {};
for k = 1:size(images, 1)
  [name, kind, set, load] = images{k, :};
  clean = load();
  % MRI: 3-D TV; slice by slice too on the tuning volume, for the advice.
  couplings = {'slices'};
  if strcmp(kind, 'mri')
    couplings = {'volume'};
    if strcmp(set, 'tune')
      couplings = {'volume', 'slices'};
    end
  end
  levels = sigmas;
  if strcmp(set, 'check')
    levels = sort([sigmas checkSigmas]);
  end
  for c = 1:numel(couplings)
    for s = 1:numel(levels)
      row = measure(name, kind, set, couplings{c}, clean, levels(s), 100 * k + round(100 * levels(s)), ...
        fractions, threads);
      rows{end + 1} = row; %#ok<AGROW>
      fprintf('%-18s %-7s %-5s %-6s sigma %.2f  estimate %.3f  detail %.3f  best %.2f sigma (%.2f dB)  at sigma %.2f dB  SSIM best %.2f sigma\n', ...
        name, kind, set, row.coupling, row.sigma, row.estimate / row.sigma, row.detail, ...
        row.bestFraction, row.bestPsnr, row.psnrAtSigma, row.bestSsimFraction);
    end
  end
end
results = [rows{:}];
end

function fitted = fit_rule(results)
% A and B of lambda = A * sigmaHat / (1 + B * (detail - 1)) for each coupling: the least
% median-plus-worst loss against the best on the grid, over the 'tune' cases,
% the PSNR between grid points interpolated in log lambda.
fitted = struct();
for coupling = {'slices', 'volume'}
  r = results(strcmp({results.set}, 'tune') & strcmp({results.coupling}, coupling{1}));
  best = [Inf 0 0];
  for a = 0.4:0.02:1.4
    for b = 0:0.25:6
      loss = arrayfun(@(q) q.bestPsnr - interp1(log(q.fractions), q.psnrs, ...
        log(min(max(a * q.estimate / (1 + b * (q.detail - 1)) / q.sigma, q.fractions(1)), ...
        q.fractions(end)))), r);
      score = median(loss) + max(loss);
      if score < best(1)
        best = [score a b];
      end
    end
  end
  fitted.(coupling{1}) = best(2:3);
  fprintf('fit (%s, %d tuning cases): A %.2f, B %.2f\n', coupling{1}, numel(r), best(2), best(3));
end
end

function row = measure(name, kind, set, coupling, clean, sigma, seed, fractions, threads)
randn('state', seed);
noisy = clean + sigma * randn(size(clean));
run = @(lambda) denoiseTV(noisy, lambda, 'Coupling', coupling, 'Threads', threads);
psnrs = zeros(size(fractions));
ssims = NaN(size(fractions));
for f = 1:numel(fractions)
  y = run(fractions(f) * sigma);
  psnrs(f) = psnr_db(y, clean);
  if ~strcmp(kind, 'mri')
    ssims(f) = ssim_index(y, clean);
  end
end
[bestPsnr, best] = max(psnrs);
[~, bestSsim] = max(ssims);
[~, estimate, detail] = denoiseTVLambda(noisy, 'Coupling', coupling);
row = struct('name', name, 'kind', kind, 'set', set, 'coupling', coupling, 'sigma', sigma, ...
  'estimate', estimate, 'detail', detail, 'noisyPsnr', psnr_db(noisy, clean), 'fractions', fractions, ...
  'psnrs', psnrs, 'bestFraction', fractions(best), 'bestPsnr', bestPsnr, ...
  'psnrAtSigma', psnrs(abs(fractions - 1) < 1e-9), 'bestSsimFraction', NaN, ...
  'seed', seed, 'autoLambda', NaN, 'autoPsnr', NaN);
if ~strcmp(kind, 'mri')
  row.bestSsimFraction = fractions(bestSsim);
end
end

function results = automatic(results, images, threads)
% What a user gets: denoiseTV(x, 'auto') with the rule in denoiseTVLambda, on
% the same noise as the sweep.
for r = 1:numel(results)
  k = find(strcmp(images(:, 1), results(r).name));
  clean = images{k, 4}();
  randn('state', results(r).seed);
  noisy = clean + results(r).sigma * randn(size(clean));
  [y, info] = denoiseTV(noisy, 'auto', 'Coupling', results(r).coupling, 'Threads', threads);
  results(r).autoLambda = info.lambda;
  results(r).autoPsnr = psnr_db(y, clean);
end
end

function results = other_noise(images, cases, seeds, fractions, threads)
% The best lambda on the grid and the automatic one, on the noise of each seed.
rows = {};
for c = 1:size(cases, 1)
  [name, sigma] = cases{c, :};
  k = find(strcmp(images(:, 1), name));
  [~, kind, set, load] = images{k, :};
  coupling = ifelse(strcmp(kind, 'mri'), 'volume', 'slices');
  clean = load();
  for seed = seeds
    row = measure(name, kind, set, coupling, clean, sigma, seed, fractions, threads);
    randn('state', seed);
    [y, info] = denoiseTV(clean + sigma * randn(size(clean)), 'auto', 'Coupling', coupling, ...
      'Threads', threads);
    row.autoLambda = info.lambda;
    row.autoPsnr = psnr_db(y, clean);
    rows{end + 1} = row; %#ok<AGROW>
    fprintf('%-18s sigma %.2f seed %d: best %.2f sigma (%.2f dB), auto %.2f sigma (%.2f dB), loss %.2f dB\n', ...
      name, sigma, seed, row.bestFraction, row.bestPsnr, row.autoLambda / sigma, row.autoPsnr, ...
      row.bestPsnr - row.autoPsnr);
  end
end
results = [rows{:}];
end

function value = ifelse(condition, yes, no)
value = no;
if condition
  value = yes;
end
end

function report(results, sigmas, fitted)
main = ismember(round(100 * [results.sigma]), [2 5 10 20]);
fprintf('\n## Best lambda / sigma by PSNR (by SSIM), per image\n\n');
print_best_table(results(main), [0.02 0.05 0.1 0.2]);
fprintf('\n## Per kind: median best fraction, and the loss at lambda = sigma\n\n');
print_kind_table(results(main), [0.02 0.05 0.1 0.2]);
fprintf('\nFitted on the tuning images: slices A %.2f B %.2f, volume A %.2f B %.2f\n', ...
  fitted.slices, fitted.volume);
fprintf('\n## denoiseTV(x, ''auto''): PSNR below the best on the grid, on the images it was not tuned on\n\n');
print_auto_table(results(strcmp({results.set}, 'check')), sigmas);
end

function print_best_table(results, sigmas)
fprintf('| image | kind | set | coupling |');
fprintf(' σ %g |', sigmas);
fprintf('\n|---|---|---|---|%s\n', repmat('---|', 1, numel(sigmas)));
keys = unique(strcat({results.name}, '/', {results.coupling}), 'stable');
for key = keys
  pick = strcmp(strcat({results.name}, '/', {results.coupling}), key{1});
  r = results(pick);
  fprintf('| %s | %s | %s | %s |', r(1).name, r(1).kind, r(1).set, r(1).coupling);
  for s = sigmas
    one = r(abs([r.sigma] - s) < 1e-12);
    if isnan(one.bestSsimFraction)
      fprintf(' %.2f |', one.bestFraction);
    else
      fprintf(' %.2f (%.2f) |', one.bestFraction, one.bestSsimFraction);
    end
  end
  fprintf('\n');
end
end

function print_kind_table(results, sigmas)
fprintf('| kind | σ | images | best λ/σ: median (range) | loss at λ = σ: median / worst | estimate / σ: median (range) |\n');
fprintf('|---|---|---|---|---|---|\n');
groups = unique(strcat({results.kind}, ' (', {results.coupling}, ')'), 'stable');
for g = groups
  inGroup = strcmp(strcat({results.kind}, ' (', {results.coupling}, ')'), g{1});
  for s = sigmas
    r = results(inGroup & abs([results.sigma] - s) < 1e-12);
    best = [r.bestFraction];
    loss = [r.bestPsnr] - [r.psnrAtSigma];
    ratio = [r.estimate] ./ [r.sigma];
    fprintf('| %s | %g | %d | %.2f (%.2f–%.2f) | %.2f / %.2f dB | %.2f (%.2f–%.2f) |\n', g{1}, s, ...
      numel(r), median(best), min(best), max(best), median(loss), max(loss), median(ratio), ...
      min(ratio), max(ratio));
  end
end
end

function print_auto_table(r, sigmas)
loss = [r.bestPsnr] - [r.autoPsnr];
fprintf('| image | coupling | σ | σ estimate / σ | best λ/σ | auto λ/σ | best PSNR | auto PSNR | loss (dB) |\n');
fprintf('|---|---|---|---|---|---|---|---|---|\n');
for k = 1:numel(r)
  fprintf('| %s | %s | %g | %.2f | %.2f | %.2f | %.2f | %.2f | %.2f |\n', r(k).name, r(k).coupling, ...
    r(k).sigma, r(k).estimate / r(k).sigma, r(k).bestFraction, r(k).autoLambda / r(k).sigma, ...
    r(k).bestPsnr, r(k).autoPsnr, loss(k));
end
untuned = ~ismember(round(100 * [r.sigma]), [2 5 10 20]);
fprintf('\n%d cases: loss median %.2f dB, worst %.2f dB; at the noise levels of no tuning (0.03, 0.07, 0.15), %d cases: median %.2f dB, worst %.2f dB\n', ...
  numel(r), median(loss), max(loss), nnz(untuned), median(loss(untuned)), max(loss(untuned)));
for kind = unique(strcat({r.kind}, ' (', {r.coupling}, ')'), 'stable')
  pick = strcmp(strcat({r.kind}, ' (', {r.coupling}, ')'), kind{1});
  fprintf('  %s: %d cases, median %.2f dB, worst %.2f dB\n', kind{1}, nnz(pick), median(loss(pick)), ...
    max(loss(pick)));
end
end

function value = psnr_db(y, clean)
value = 10 * log10(1 / mean((y(:) - clean(:)) .^ 2));
end

function value = ssim_index(y, clean)
% Mean SSIM (Wang et al. 2004: 11-tap Gaussian window of sigma 1.5, K 0.01
% and 0.03, range 1), channel by channel.
w = exp(-((-5:5) .^ 2) / (2 * 1.5 ^ 2));
w = w / sum(w);
blur = @(a) conv2(w, w, a, 'valid');
c1 = 0.01 ^ 2;
c2 = 0.03 ^ 2;
values = zeros(1, size(y, 3));
for k = 1:size(y, 3)
  a = y(:, :, k);
  b = clean(:, :, k);
  ma = blur(a);
  mb = blur(b);
  va = blur(a .* a) - ma .^ 2;
  vb = blur(b .* b) - mb .^ 2;
  cab = blur(a .* b) - ma .* mb;
  map = ((2 * ma .* mb + c1) .* (2 * cab + c2)) ./ ((ma .^ 2 + mb .^ 2 + c1) .* (va + vb + c2));
  values(k) = mean(map(:));
end
value = mean(values);
end

function x = picture(folder, file)
% A photo in 0..1, grey or colour, at most its central 512 by 512.
state = warning('off', 'all');
raw = imread(fullfile(folder, file));
warning(state);
x = double(raw) / double(intmax(class(raw)));
x = central(x, 512);
end

function x = raccoon(folder)
% scipy's face: 768 by 1024 RGB bytes, row-major, bzip2-compressed.
[status, raw] = system(sprintf('bzip2 -dc %s | od -An -v -tu1 -w1024', fullfile(folder, 'face.dat')));
assert(status == 0, 'natural_lambda: bzip2 could not read face.dat');
x = reshape(sscanf(raw, '%d'), 3, 1024, 768);
x = central(permute(x, [3 2 1]) / 255, 512);
end

function x = ascent(folder)
% scipy's ascent: a pickled 512 by 512 array of grey levels 0..255.
[status, raw] = system(sprintf(['/usr/bin/python3 -c "import pickle, sys; ' ...
  'print(*[v for row in pickle.load(open(sys.argv[1], ''rb'')) for v in row])" %s'], ...
  fullfile(folder, 'ascent.dat')));
assert(status == 0, 'natural_lambda: python3 could not read ascent.dat');
x = reshape(sscanf(raw, '%d'), 512, 512)' / 255;
end

function x = central(x, n)
[m, k, ~] = size(x);
rows = max(1, floor((m - n) / 2) + 1):min(m, floor((m - n) / 2) + n);
columns = max(1, floor((k - n) / 2) + 1):min(k, floor((k - n) / 2) + n);
x = x(rows, columns, :);
end

function v = volume(folder, file)
% A NIfTI-1 template: its central 32 slices, scaled to 0..1 by its maximum.
scratch = tempname();
mkdir(scratch);
cleanup = onCleanup(@() confirm_recursive_rmdir(false, 'local') || rmdir(scratch, 's'));
unpacked = gunzip(fullfile(folder, file), scratch);
fid = fopen(unpacked{1}, 'r', 'ieee-le');
header = fread(fid, 348, 'uint8=>uint8');
extents = double(typecast(header(41:56), 'int16'));
type = typecast(header(71:72), 'int16');
offset = double(typecast(header(109:112), 'single'));
types = struct('t2', 'uint8', 't4', 'int16', 't8', 'int32', 't16', 'single', 't64', 'double', ...
  't512', 'uint16');
fseek(fid, offset, 'bof');
count = prod(extents(2:4));
v = fread(fid, count, [types.(sprintf('t%d', type)) '=>double']);
fclose(fid);
v = reshape(v, extents(2:4)');
middle = floor(size(v, 3) / 2);
v = v(:, :, middle - 15:middle + 16);
v = v / max(v(:));
end
