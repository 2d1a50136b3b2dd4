function y = denoise_stack(stack, lambda, iterations, maxBytes)
%DENOISE_STACK  Denoise a stack of slices in calls that fit into memory.
%   Y = DENOISE_STACK(STACK, LAMBDA, ITERATIONS) denoises every M-by-N slice
%   of the M-by-N-by-P STACK on its own, as SMOOTHEN(STACK, LAMBDA,
%   ITERATIONS) does in one call.
%   Y = DENOISE_STACK(STACK, LAMBDA, ITERATIONS, MAXBYTES) keeps each call's
%   working memory, 48*M*N bytes per slice besides the stack and the result,
%   below MAXBYTES by passing a few slices at a time. Slices do not influence
%   each other, so Y is the same to the last bit however the stack is cut.
%   With no input it denoises a synthetic 128-by-128-by-12 stack in chunks
%   of 4 MiB and checks that against the one call.
%
%   Runs in MATLAB and GNU Octave.

if nargin == 0
  [stack, lambda, iterations, maxBytes] = synthetic_stack();
end
if ~exist('maxBytes', 'var') || isempty(maxBytes)
  maxBytes = Inf;
end
[m, n, p] = size(stack);
bytesPerSlice = 48 * m * n;
perCall = max(1, floor(maxBytes / bytesPerSlice));
y = zeros(size(stack));
for first = 1:perCall:p
  slices = first:min(p, first + perCall - 1);
  y(:, :, slices) = smoothen(stack(:, :, slices), lambda, iterations);
end
fprintf('%d x %d x %d stack in %d call(s) of up to %d slices (%.1f MiB working memory each)\n', ...
  m, n, p, ceil(p / perCall), min(p, perCall), min(p, perCall) * bytesPerSlice / 2^20);
if nargin == 0
  oneCall = smoothen(stack, lambda, iterations);
  fprintf('same bits as one call on the whole stack: %d\n', isequal(y, oneCall));
end
if nargout == 0
  clear y;  % called as a script: what it printed is the result
end
end

function [stack, lambda, iterations, maxBytes] = synthetic_stack()
% A bright disc that grows from slice to slice, with noise of 0.1.
[columns, rows] = meshgrid(1:128, 1:128);
stack = zeros(128, 128, 12);
for k = 1:12
  stack(:, :, k) = 0.8 * ((rows - 64) .^ 2 + (columns - 64) .^ 2 < (20 + 3 * k) ^ 2);
end
stack = stack + 0.1 * reshape(sin(7 * (1:numel(stack)) .^ 1.3), size(stack));
lambda = 0.1;
iterations = 50;
maxBytes = 4 * 2^20;
end
