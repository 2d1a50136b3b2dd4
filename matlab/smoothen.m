%SMOOTHEN  Total-variation denoising of an image or of every slice of a stack.
%   Y = SMOOTHEN(X, LAMBDA, ITERATIONS) removes noise from the image X by
%   total-variation regularisation: every M-by-N slice of X is denoised on
%   its own (no coupling along the third dimension) by approximating the
%   minimiser of 1/2*||Y - X||^2 + LAMBDA*TV(Y) with ITERATIONS steps of the
%   fast gradient projection (FGP) method on the dual problem. TV uses
%   forward differences with the values outside the slice taken as 0. Every
%   intermediate estimate, and so Y, is clamped from below by 0.
%
%   Y = SMOOTHEN(X, LAMBDA, ITERATIONS, LOWERBOUND) clamps from below by
%   LOWERBOUND instead (-Inf imposes no bound).
%
%   Inputs
%     X           M-by-N image or M-by-N-by-P stack; real, full double, in
%                 any unit. M*N*P must not exceed 2^31-1.
%     LAMBDA      weight of the regularisation, in the unit of X; a real
%                 double (only its first element is read). Larger values
%                 smooth more. LAMBDA = 0 gives NaN in every element.
%     ITERATIONS  number of FGP iterations; a real double (first element),
%                 truncated toward zero: 2.9 runs 2, anything <= 0 runs none
%                 (Y is then X clamped by the bound). NaN and values beyond
%                 the 32-bit integer range count as -2^31, that is none.
%     LOWERBOUND  lower bound for every element of Y, in the unit of X; a
%                 real double (first element). Default 0. An element equal
%                 to the bound keeps its own bits (-0 stays -0 under 0).
%
%   Output
%     Y   double array of the size of X (2-D for a 2-D X, 3-D for a 3-D X).
%         NaN elements of X stay NaN.
%
%   Errors (identifier: when)
%     (none)                   X has 4 or more dimensions: "First input x
%                              must be either 2D or 3D."
%     smoothen:notEnoughInputs           fewer than three inputs.
%     smoothen:xNotRealDouble            X is not a full, real double array
%                                        (integer, single, logical, char,
%                                        cell, struct, complex or sparse).
%     smoothen:lambdaNotRealDouble       LAMBDA, ITERATIONS or LOWERBOUND
%     smoothen:iterationsNotRealDouble   is not a full, real double array;
%     smoothen:lowerBoundNotRealDouble
%     smoothen:lambdaEmpty               ... or has no element.
%     smoothen:iterationsEmpty
%     smoothen:lowerBoundEmpty
%     smoothen:tooLarge                  an extent, or M*N*P, exceeds 2^31-1.
%     smoothen:outOfMemory               the working memory could not be
%                                        obtained; the message gives the
%                                        number of bytes needed.
%   Each message names the input by position and name, e.g. "Second input
%   lambda must be a full, real double array with at least one element; it
%   is a single array." No output is assigned after an error.
%   GNU Octave puts "smoothen: " in front of every message.
%
%   Example
%     x = max(0, peaks(64) + 0.5*randn(64));
%     y = smoothen(x, 0.2, 100);           % bound 0
%     z = smoothen(x - 1, 0.2, 100, -Inf); % no bound
%     v = smoothen(cat(3, x, x), 0.2, 100);  % both slices alike, each alone
%
%   Reproducibility
%     The result is the same to the last bit on every platform and build
%     (64-bit Windows, Linux, GNU Octave): every operation is one IEEE double
%     operation in a fixed order, without fused multiply-add, with the
%     correctly rounded square root and a true division where the method
%     divides.
%
%   Memory
%     Besides X and Y, six working arrays of M-by-N doubles per slice, all
%     slices at once: 48*M*N*P bytes (a 4096-by-4096 image needs 768 MiB;
%     a 512-by-512-by-300 stack 3.5 GiB). X is read where it lies and the
%     result is written straight into Y.
%
%   See also ROUGHNESS.

% Help text only: the function itself is the compiled extension smoothen.mexw64
% (64-bit Windows), smoothen.mexa64 (Linux) or smoothen.mex (GNU Octave) in
% the same folder.
