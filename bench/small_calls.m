function small_calls(mexdir, images, repetitions)
% SMALL_CALLS  denoiseTV's small calls in GNU Octave as a user makes them.
%
%   small_calls(MEXDIR, IMAGES, REPETITIONS)
%
% Whole calls of denoiseTV (tic/toc around a loop of calls, fresh output every
% call) beside the host's own zeros(size(x)) of the same size, in one session:
% 0, 1 and 5 iterations with 'Tolerance' 0 (no stop), y only, on one thread and
% on the default team; and the same calls of the extension itself (its inputs as
% the front end makes them), which give the front end's share. Sizes 64^2 to
% 2048^2 and a 256 x 256 x 64 volume, the noisy natural images of
% bench/make_images.py in IMAGES. Every case runs REPETITIONS times, the cases of
% one repetition in random order; printed per call in ms, fastest / median.
%
%   octave-cli --eval "addpath('bench'); small_calls('build/mex/octave', '/tmp/images', 7)"
addpath(mexdir);
% The extension is private to the front end: a copy of it on the path, for the
% direct calls.
direct = tempname();
mkdir(direct);
copyfile(fullfile(mexdir, 'private', 'denoiseTVNative.mex'), direct);
addpath(direct);
cleanup = onCleanup(@() rmdir(direct, 's'));
sizes = {[64 64 1], [256 256 1], [512 512 1], [2048 2048 1], [256 256 64]};
loops = [400, 100, 40, 6, 4];
rand('seed', 7);
% One extension check, as the front end makes one per number option it checks.
check = @() denoiseTVNative([], 1, 5);
t = inf(1, repetitions);
for r = 1:repetitions
  tic; for k = 1:200, check(); end; t(r) = toc / 200;
end
printf('one check of an option by the extension (an empty x): %.1f us fastest, %.1f median\n\n', ...
  1e6 * min(t), 1e6 * median(t));
printf('| size | zeros(size(x)) | iterations | denoiseTV, 1 thread | default team | extension alone, 1 thread | default team |\n');
printf('|---|---|---|---|---|---|---|\n');
for s = 1:numel(sizes)
  n = sizes{s};
  f = fopen(fullfile(images, sprintf('natural_%dx%dx%d.f64', n(1), n(2), n(3))), 'r');
  x = reshape(fread(f, prod(n), 'double'), n);
  fclose(f);
  volume = n(3) > 1;
  coupling = {'Coupling', 'slices'};
  if volume
    coupling = {'Coupling', 'volume'};
  end
  cases = {@() zeros(size(x))};
  names = {'zeros'};
  for it = [0 1 5]
    for threads = [1 0]
      team = {};
      native_threads = 0;
      if threads == 1
        team = {'Threads', 1};
        native_threads = 1;
      end
      options = [{'Iterations', it, 'Tolerance', 0}, coupling, team];
      cases{end + 1} = @() denoiseTV(x, 0.1, options{:});
      names{end + 1} = sprintf('front/%d/%d', it, threads);
      % The extension's inputs as the front end passes them (kSettingInputs order).
      cases{end + 1} = @() denoiseTVNative(x, 0.1, it, 0, -Inf, 1, double(volume), native_threads, 0, 0, 0);
      names{end + 1} = sprintf('native/%d/%d', it, threads);
    end
  end
  times = inf(repetitions, numel(cases));
  for c = 1:numel(cases)
    cases{c}();  % warm: the front end's defaults asked once per session, pages of x
  end
  for r = 1:repetitions
    for c = randperm(numel(cases))
      call = cases{c};
      tic;
      for k = 1:loops(s)
        y = call();
      end
      times(r, c) = toc / loops(s);
      clear y;
    end
  end
  cell_of = @(c) sprintf('%.3g / %.3g', 1e3 * min(times(:, c)), 1e3 * median(times(:, c)));
  host = min(times(:, 1));
  ratio = @(c) sprintf(' (%.2fx)', min(times(:, c)) / host);
  for it = [0 1 5]
    row = {'', '', sprintf('%d', it)};
    if it == 0
      row{1} = sprintf('%dx%dx%d', n(1), n(2), n(3));
      row{2} = cell_of(1);
    end
    for kind = {'front', 'native'}
      for threads = [1 0]
        c = find(strcmp(names, sprintf('%s/%d/%d', kind{1}, it, threads)));
        row{end + 1} = [cell_of(c), ratio(c)];
      end
    end
    printf('| %s |\n', strjoin(row, ' | '));
  end
end
end
