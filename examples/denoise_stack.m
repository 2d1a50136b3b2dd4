function y = denoise_stack(stack, lambda, maxBytes, varargin)
%DENOISE_STACK  Denoise a stack of slices in calls that fit into memory.
%   Y = DENOISE_STACK(STACK, LAMBDA) denoises every M-by-N slice of the
%   M-by-N-by-P STACK on its own, as DENOISETV(STACK, LAMBDA) does in one call.
%   Y = DENOISE_STACK(STACK, LAMBDA, MAXBYTES) keeps each call's memory below
%   MAXBYTES by passing a few slices at a time: a call needs, besides the
%   result, a double copy of its slices (unless STACK is double) and 48*M*N
%   bytes of working memory for each slice in progress (one per thread).
%   Slices do not influence each other, so Y is the same to the last bit
%   however the stack is cut.
%   Y = DENOISE_STACK(..., NAME, VALUE, ...) passes options to DENOISETV.
%   With no input it denoises a synthetic 128-by-128-by-12 uint16 stack in
%   chunks of 4 MiB and checks that against the one call.
%
%   Runs in MATLAB and GNU Octave.

if nargin == 0
  [stack, lambda, maxBytes] = synthetic_stack();
end
if ~exist('maxBytes', 'var') || isempty(maxBytes)
  maxBytes = Inf;
end
[m, n, p] = size(stack);
threads = option_value(varargin, 'Threads', feature_threads());
copyBytes = 8 * m * n * ~isa(stack, 'double');
perCall = max(1, floor(maxBytes / (copyBytes + 8 * m * n)));
workBytes = @(slices) slices * (copyBytes + 8 * m * n) + min(slices, threads) * 48 * m * n;
while perCall > 1 && workBytes(perCall) > maxBytes
  perCall = perCall - 1;
end
perCall = min(perCall, max(p, 1));  % no limit: the whole stack in one call
y = zeros(size(stack));
for first = 1:perCall:p
  slices = first:min(p, first + perCall - 1);
  y(:, :, slices) = denoiseTV(stack(:, :, slices), lambda, varargin{:});
end
fprintf('%d x %d x %d stack in %d call(s) of up to %d slices (%.1f MiB each)\n', ...
  m, n, p, ceil(p / perCall), min(p, perCall), workBytes(min(p, perCall)) / 2^20);
if nargin == 0
  oneCall = denoiseTV(stack, lambda);
  fprintf('same bits as one call on the whole stack: %d\n', isequal(y, oneCall));
end
if nargout == 0
  clear y;  % called as a script: what it printed is the result
end
end

function value = option_value(options, name, value)
for k = 1:2:numel(options) - 1
  if strncmpi(options{k}, name, numel(options{k}))
    value = options{k + 1};
  end
end
end

function count = feature_threads()
if exist('OCTAVE_VERSION', 'builtin')
  count = nproc();
else
  count = maxNumCompThreads;
end
end

function [stack, lambda, maxBytes] = synthetic_stack()
% A bright disc that grows from slice to slice, with noise, as 16-bit counts.
[columns, rows] = meshgrid(1:128, 1:128);
stack = zeros(128, 128, 12);
for k = 1:12
  stack(:, :, k) = 800 * ((rows - 64) .^ 2 + (columns - 64) .^ 2 < (20 + 3 * k) ^ 2);
end
stack = uint16(1000 + stack + 100 * reshape(sin(7 * (1:numel(stack)) .^ 1.3), size(stack)));
lambda = 70;
maxBytes = 4 * 2^20;
end
