function y = scale_out_cores(stack, lambda, workers)
%SCALE_OUT_CORES  Denoise a large stack in several processes of one machine.
%   Y = SCALE_OUT_CORES(STACK, LAMBDA, WORKERS) denoises the slices of the
%   M-by-N-by-P STACK in WORKERS processes at once, each slice by
%   DENOISETV(SLICE, LAMBDA, 'Threads', 1), and gives the same bits as
%   DENOISETV(STACK, LAMBDA) in one process: each slice is denoised on its
%   own, and every thread count gives the same bits, so the slices can go
%   anywhere. Each worker needs 48*M*N bytes of working memory for the slice
%   in progress, besides its copy of the slice and the result.
%   (One DENOISETV call on the stack already spreads its slices over the
%   cores, with threads; processes help where each slice also needs other,
%   single-threaded work.)
%   With no input it denoises a synthetic 96-by-96-by-16 stack on 4 workers
%   and compares the result with the one call.
%
%   GNU Octave: the parallel package (Debian: octave-parallel), PARCELLFUN,
%   which forks WORKERS copies of the session (tested).
%   MATLAB: the Parallel Computing Toolbox, PARFOR on the local pool; the
%   branch below is written for it but NOT TESTED (no MATLAB here).

if nargin == 0
  stack = reshape(mod((1:96 * 96 * 16)' * 7919, 1009) / 1009, 96, 96, 16);
  [lambda, workers] = deal(0.1, 4);
end
if ~exist('workers', 'var') || isempty(workers)
  workers = default_workers();
end
started = tic;
if exist('OCTAVE_VERSION', 'builtin')
  pkg load parallel
  slices = num2cell(stack, [1 2]);  % 1 x 1 x P cell of M-by-N slices
  results = parcellfun(workers, @(slice) denoiseTV(slice, lambda, 'Threads', 1), slices(:)', ...
    'UniformOutput', false, 'VerboseLevel', 0);
  y = cat(3, results{:});
else
  % MATLAB, untested: one slice per loop pass; the pool's workers need the
  % folder of the extensions on their path (addpath before parpool, or
  % addAttachedFiles).
  y = zeros(size(stack));
  parfor k = 1:size(stack, 3)
    y(:, :, k) = denoiseTV(stack(:, :, k), lambda, 'Threads', 1);
  end
end
fprintf('%d x %d x %d stack on %d workers: %.2f s\n', size(stack, 1), size(stack, 2), ...
  size(stack, 3), workers, toc(started));
if nargin == 0
  fprintf('same bits as one call: %d\n', isequal(y, denoiseTV(stack, lambda)));
end
if nargout == 0
  clear y;  % called as a script: what it printed is the result
end
end

function count = default_workers()
if exist('OCTAVE_VERSION', 'builtin')
  count = nproc();
else
  count = feature('numcores');
end
end
