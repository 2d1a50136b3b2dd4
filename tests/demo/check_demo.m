function check_demo(matlabFolder, mexFolder, outputFolder)
%CHECK_DEMO  Run the demo on small phantoms in GNU Octave and check what it shows.
%   Raises an error on the first failed check. Without the image package the
%   demo draws its own phantom; it must give the bits of the package's.

addpath(matlabFolder);
addpath(mexFolder);
check_noise_generator(fullfile(matlabFolder, 'private'));
check_own_phantom(fullfile(matlabFolder, 'private'));

% With matlab/ on the path, Octave's own demo (the one that runs %!demo blocks)
% is still the one called.
assert(isempty(strfind(which('demo'), matlabFolder)), 'matlab/ shadows Octave''s demo: %s', which('demo'));
results = tvmex_demo('quick', outputFolder);

% Denoising must bring every image closer to the clean phantom and lower
% its variation; a gateway that dropped an input or returned x would not.
for row = results.table
  name = sprintf('%dx%d, lambda %g, %d iterations, bound %g', row.size, row.size, ...
    row.lambda, row.iterations, row.lowerBound);
  assert(row.psnrDenoised > row.psnrNoisy, 'PSNR not improved: %s', name);
  assert(row.roughnessDenoised < row.roughnessNoisy, 'roughness not lowered: %s', name);
end

% The fourth input must reach the extension: with and without the bound the
% same lambda and iterations give different images.
rows = results.table;
for k = find(isinf([rows.lowerBound]))
  twin = find([rows.lambda] == rows(k).lambda & [rows.iterations] == rows(k).iterations ...
    & [rows.lowerBound] == 0);
  assert(~isempty(twin), 'no bounded row for row %d', k);
  assert(rows(twin).psnrDenoised ~= rows(k).psnrDenoised, ...
    'lower bound has no effect at lambda %g', rows(k).lambda);
end

% More iterations move the objective towards its minimum. Both cases of one
% lambda are measured against the minimum without the bound: that gap closes,
% and the bounded one levels off above it, where the picture shows it apart.
run = results.convergence;
gap = run.relativeGap;
free = isinf(run.cases(:, 2))';
assert(all(gap(end, free) < gap(1, free) / 100), 'objective gap did not shrink a hundredfold');
for c = find(~free)
  twin = find(free & run.cases(:, 1)' == run.cases(c, 1));
  assert(gap(end, c) > gap(end, twin) && gap(end, c) > 0, ...
    'bounded objective not apart from the unbounded one at lambda %g', run.cases(c, 1));
end
assert(exist(results.files.convergence, 'file') == 2 && ...
  strcmp(results.files.convergence(end-3:end), '.png'), 'no convergence picture was drawn');

% One call on a stack equals the 2-D calls on its slices, bit for bit.
assert(all(results.stack.slicesMatch), 'stack slices differ from 2-D calls');
assert(all(results.stack.psnrDenoised > results.stack.psnrNoisy), 'stack PSNR not improved');

% denoiseTV's panel: at the bottom edge of a flat ground smoothen sinks and
% denoiseTV does not; the gap falls with every step of the iteration counts.
edges = results.denoiseTV;
ground = edges.rowMeans(end, 1);
assert(abs(edges.rowMeans(end, 3) - ground) < abs(edges.rowMeans(end, 2) - ground) / 2, ...
  'denoiseTV''s last row is not nearer the ground than smoothen''s');
assert(all(all(diff(edges.gaps) < 0)) && all(edges.gaps(:) > 0), 'duality gap not falling');
assert(exist(edges.file, 'file') == 2 && strcmp(edges.file(end-3:end), '.png'), ...
  'no denoiseTV picture was drawn');

for file = {results.files.smoothen, results.files.convergence, results.files.stack}
  assert(exist(file{1}, 'file') == 2, 'missing %s', file{1});
end
for file = {results.files.smoothen, results.files.stack}
  picture = imread(file{1});
  assert(size(picture, 2) > 3 * results.table(1).size, 'picture too narrow: %s', file{1});
end
fprintf('demo checks passed\n');
end

function check_noise_generator(privateFolder)
% The doubling construction must give exactly the serial Park-Miller
% sequence x(k+1) = 16807*x(k) mod (2^31-1), summed by twelves; 70 values
% span several doublings and a partial last block.
here = pwd;
restore = onCleanup(@() cd(here));
cd(privateFolder);
for seed = [1 12345 2147483646]
  noise = seeded_gaussian_noise([7 10], seed);
  state = seed;
  expected = zeros(7, 10);
  for k = 1:70
    total = 0;
    for j = 1:12
      total = total + state / 2147483647;
      state = mod(16807 * state, 2147483647);
    end
    expected(k) = total - 6;
  end
  assert(isequal(noise, expected), 'noise generator differs from the serial sequence, seed %d', seed);
end
end

function check_own_phantom(privateFolder)
% The demo's own phantom, used where the host has none, gives the bits of the
% image package's phantom, also for the shrunken ellipses of the stack.
try
  pkg load image
catch
  fprintf('own phantom not compared: the Octave image package is not installed\n');
  return;
end
here = pwd;
restore = onCleanup(@() cd(here));
cd(privateFolder);
for n = [64 256 512]
  [expected, ellipses] = phantom(n);
  [own, ownEllipses] = shepp_logan(n);
  assert(isequal(ownEllipses, ellipses), 'own phantom: other ellipses');
  assert(isequal(typecast(own(:), 'uint64'), typecast(expected(:), 'uint64')), ...
    'own phantom differs from the image package''s at %d x %d', n, n);
  ellipses(:, 2:5) = ellipses(:, 2:5) * sqrt(1 - 0.7 ^ 2);
  assert(isequal(shepp_logan(ellipses, n), phantom(ellipses, n)), ...
    'own phantom of given ellipses differs at %d x %d', n, n);
end
end
