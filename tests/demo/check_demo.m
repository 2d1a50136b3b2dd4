function check_demo(matlabFolder, mexFolder, outputFolder)
%CHECK_DEMO  Run the demo on small phantoms in GNU Octave and check what it shows.
%   Exits with 77 (skipped) when the image package, which holds phantom, is
%   not installed; raises an error on the first failed check.

try
  pkg load image
catch
  fprintf('skipped: the Octave image package is not installed\n');
  exit(77);
end
warning('off', 'Octave:shadowed-function');
addpath(matlabFolder);
addpath(mexFolder);
check_noise_generator(fullfile(matlabFolder, 'private'));

results = demo('quick', outputFolder);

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

% More iterations move the objective towards its minimum.
gap = results.convergence.relativeGap;
assert(all(gap(end, :) < gap(1, :) / 100), 'objective gap did not shrink a hundredfold');

% One call on a stack equals the 2-D calls on its slices, bit for bit.
assert(all(results.stack.slicesMatch), 'stack slices differ from 2-D calls');
assert(all(results.stack.psnrDenoised > results.stack.psnrNoisy), 'stack PSNR not improved');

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
