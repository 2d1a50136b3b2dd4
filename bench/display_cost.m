function times = display_cost(repeats, threads, files)
%DISPLAY_COST  What denoiseTV's 'Display' costs, in whole calls from GNU Octave.
%   DISPLAY_COST(REPEATS, THREADS, FILES) denoises each noisy photograph in the
%   cell array FILES (raw 512-by-512 doubles, as bench/make_monitor_images.py
%   writes them, or arrays, taken as they are) with the default stopping rule
%   and lambda 0.1, once with
%   'Display' 'off' and one output, 'final' and 'iter' (both with info), in the
%   order A B C C B A, REPEATS times, on THREADS threads; it prints, per setting,
%   the fastest and the median of the calls added over the photographs, and
%   their ratios to 'off'. The 'iter' lines go to Octave's standard output
%   (send it to /dev/null: the figures are printed on standard error).
%   TIMES is REPEATS*2-by-3 (seconds of each round, columns off, final, iter).
%
%     octave-cli --eval "pkg load tvmex; addpath bench; display_cost(10, 1, ...
%       {'/tmp/img/photo_camera_512x512.f64', '/tmp/img/photo_grass_512x512.f64'})" >/dev/null
%   What the front end adds per call, on an image where the core costs little:
%     octave-cli --eval "pkg load tvmex; addpath bench; randn('state', 1); ...
%       display_cost(10, 1, repmat({0.5 + 0.1 * randn(16)}, 1, 200))" >/dev/null
if nargin < 1
  repeats = 10;
end
if nargin < 2
  threads = 1;
end
images = files;
for i = 1:numel(files)
  if ischar(files{i})
    images{i} = read_photo(files{i});
  end
end
settings = {'off', 'final', 'iter'};
order = [1 2 3 3 2 1];
times = zeros(2 * repeats, 3);
for r = 1:repeats
  for k = 1:numel(order)
    s = order(k);
    total = 0;
    for i = 1:numel(images)
      start = tic;
      if s == 1
        y = denoiseTV(images{i}, 0.1, 'Threads', threads);
      else
        [y, info] = denoiseTV(images{i}, 0.1, 'Threads', threads, 'Display', settings{s});
      end
      total = total + toc(start);
    end
    times(2 * (r - 1) + 1 + (k > 3), s) = total;
  end
end
fastest = min(times);
middle = median(times);
fprintf(2, '%d photographs, %d threads, %d calls of each setting per photograph (A B C C B A)\n', ...
  numel(images), threads, 2 * repeats);
for s = 1:3
  fprintf(2, '  %-6s fastest %8.1f ms (%.4f)  median %8.1f ms (%.4f)\n', settings{s}, ...
    1000 * fastest(s), fastest(s) / fastest(1), 1000 * middle(s), middle(s) / middle(1));
end
end

function x = read_photo(file)
fid = fopen(file, 'r');
x = fread(fid, [512 512], 'double');
fclose(fid);
end
