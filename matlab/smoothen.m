%SMOOTHEN  Total-variation denoising of an image or of every slice of a stack.
%   Y = SMOOTHEN(X, LAMBDA, ITERATIONS) removes noise from the image X by
%   total-variation regularisation: every M-by-N slice of X is denoised on
%   its own (no coupling along the third dimension) by approximating the
%   minimiser of 1/2*||Y - X||^2 + LAMBDA*TV(Y) with ITERATIONS steps of the
%   fast gradient projection (FGP) method on the dual problem. Every
%   intermediate estimate, and so Y, is clamped from below by 0.
%
%   Y = SMOOTHEN(X, LAMBDA, ITERATIONS, LOWERBOUND) clamps from below by
%   LOWERBOUND instead; -Inf imposes no bound.
%
%   Quick use, for an image with values in 0..1:
%     y = smoothen(x, 0.1, 100);          % x = im2double(imread(file))
%
%   Inputs
%     X           M-by-N image or M-by-N-by-P stack; real, full double, in
%                 any unit. M*N*P must not exceed 2^31-1. Convert other
%                 classes with double(X), or im2double(X) to scale a uint8
%                 image from 0..255 to 0..1.
%     LAMBDA      weight of the regularisation, in the unit of X: roughly
%                 the size of the noise to remove. It scales with the data:
%                 on a 0..1 image with noise of standard deviation 0.1,
%                 LAMBDA 0.1 is about right; the same image scaled to 0..255
%                 needs 25.5 for the same result, and 0.1 there changes
%                 nothing visible. A real double (first element read).
%                 LAMBDA = 0 gives NaN in every element.
%     ITERATIONS  number of FGP iterations; a real double (first element),
%                 truncated toward zero: 2.9 runs 2, anything <= 0 runs none
%                 (Y is then X clamped by the bound). NaN and values beyond
%                 the 32-bit integer range count as -2^31, that is none.
%                 50 to 200 is usual; more changes the result less and less.
%     LOWERBOUND  lower bound for every element of Y, in the unit of X; a
%                 real double (first element). Default 0, which suits
%                 intensities that cannot be negative. For signed or
%                 zero-mean data pass -Inf (or a floor below the data): the
%                 default clips everything below 0. A NaN LOWERBOUND acts
%                 like -Inf. +Inf gives +Inf everywhere with no iteration
%                 and NaN everywhere with one or more. An element equal to
%                 the bound keeps its own bits (-0 stays -0 under 0).
%
%   Output
%     Y   double array of the size of X (2-D for a 2-D X, 3-D for a 3-D X).
%
%   Edges
%     TV takes forward differences with the values outside the slice taken
%     as 0, so the last row and the last column are pulled towards 0, the
%     last element most: ones(64) with LAMBDA 0.1 and 100 iterations gives
%     0.9956 in the middle of the last row and column (less towards the
%     last element), 0.877 at the last element and 1.0000 at the first.
%     Where that matters, pad X at its end (repeat the last rows and
%     columns) and crop Y again.
%
%   NaN and Inf
%     A NaN, +Inf or -Inf element of X makes its neighbours NaN in every
%     iteration: the NaN region grows by one pixel in each direction per
%     iteration (one NaN in the middle of a 64-by-64 image: 5 NaN after 1
%     iteration, 61 after 5, 221 after 10, all 4096 after 100). Under a
%     finite bound a -Inf element is clamped to the bound and spreads
%     nothing. Slices do not influence each other, so a NaN stays in its
%     slice. Replace NaN and Inf (e.g. by a local mean) before the call.
%
%   Huge values and tiny LAMBDA
%     Where a dual step overflows (a value near realmax beside ordinary
%     ones, or a tiny LAMBDA), its projection onto the unit disc takes the
%     limit, the sign of the infinite component, instead of Inf/Inf = NaN,
%     so Y stays finite. A positive LAMBDA below about 6.95e-310, whose
%     step 1/(8*LAMBDA) overflows, takes the largest finite step: Y is then
%     X clamped by the bound. LAMBDA = 0 still gives NaN everywhere.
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
%   Each message names the input by position and name and, where one
%   conversion is obvious, says how to convert, e.g. "First input x must be
%   a full, real double array; it is a uint8 array. Convert it with
%   double(x), or im2double(x) to scale 0..255 to 0..1." No output is
%   assigned after an error.
%
%   Example
%     x = max(0, peaks(64) + 0.5*randn(64));
%     y = smoothen(x, 0.2, 100);             % bound 0
%     z = smoothen(x - 1, 0.2, 100, -Inf);   % no bound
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
%     a 512-by-512-by-300 stack 3.5 GiB), plus per call 64*(M+1) bytes of
%     column scratch and under 28 KiB of alignment. The iterations write
%     32*M*N*P bytes of it; on Linux only those pages become resident. X is
%     read where it lies and the result is written straight into Y.
%
%   See also ROUGHNESS, DENOISETV: for other edges, no default bound,
%   volumes or a stopping rule, see DENOISETV.

% Help text only: the function itself is the compiled extension smoothen.mexw64
% (64-bit Windows), smoothen.mexa64 (Linux) or smoothen.mex (GNU Octave) in
% the same folder. The blocks below are GNU Octave's "test smoothen" and
% "demo smoothen"; MATLAB reads them as comments.

%!assert (smoothen (1, 1, 1), 0.75)
%!assert (smoothen ([1; 3], 1, 2.9), smoothen ([1; 3], 1, 2))

%!test
%! ## Default bound 0: the three-input call is the call with 0, and zero-mean
%! ## data lose everything below 0; -Inf and a NaN bound impose none.
%! x = [-1 2 -3; 4 -5 6];
%! assert (smoothen (x, 0.1, 10), smoothen (x, 0.1, 10, 0));
%! assert (min (min (smoothen (x, 0.1, 10))) >= 0);
%! assert (smoothen (-ones (4), 0.1, 10), zeros (4));
%! assert (smoothen (x, 0.1, 10, NaN), smoothen (x, 0.1, 10, -Inf));
%! assert (any (smoothen (x, 0.1, 10, -Inf)(:) < 0));
%! assert (smoothen (x, 0.1, 0, -Inf), x);

%!test
%! ## lowerBound +Inf: Inf without iterations, NaN with them.
%! assert (smoothen (ones (3), 0.1, 0, Inf), Inf (3));
%! assert (all (isnan (smoothen (ones (3), 0.1, 1, Inf)(:))));

%!test
%! ## Edges count as 0: the last row and column of a constant image sink,
%! ## the last element most.
%! y = smoothen (ones (3), 0.1, 1);
%! assert (y, [1 1 0.9; 1 1 0.9; 0.9 0.9 0.8585786437626906], eps);
%! y = smoothen (ones (64), 0.1, 100);
%! assert (y(64, 32), 0.9956, 5e-5);
%! assert (y(32, 64), y(64, 32));
%! assert (y(64, 64), 0.877, 5e-4);
%! assert (y(1, 1), 1, 1e-14);

%!test
%! ## One NaN or Inf spreads one pixel in each direction per iteration.
%! x = 0.5 + 0.1 * sin ((1:64)' * (1:64));
%! for bad = [NaN Inf -Inf]
%!   u = x;
%!   u(32, 32) = bad;
%!   counts = arrayfun (@(k) nnz (isnan (smoothen (u, 0.1, k, -Inf))), [1 5 10 100]);
%!   assert (counts, [5 61 221 4096]);
%! endfor
%! u = x;
%! u(32, 32) = -Inf;
%! assert (! any (isnan (smoothen (u, 0.1, 100)(:))));   # clamped to the bound 0

%!test
%! ## A huge value or a tiny lambda overflows the dual steps; Y stays finite.
%! x = 0.5 + 0.1 * sin ((1:32)' * (1:24));
%! u = x;
%! u(5, 5) = realmax;
%! assert (all (isfinite (smoothen (u, 0.1, 50)(:))));
%! assert (all (isfinite (smoothen (1e10 * x, 1e-300, 50)(:))));
%! assert (smoothen (x, 6.9e-310, 50), x);
%! assert (all (isnan (smoothen (x, 0, 1)(:))));

%!test
%! ## lambda scales with the data: the same relative change at 255 times lambda.
%! x = 0.5 + 0.2 * sin ((1:32)' * (1:32) / 7);
%! assert (255 * smoothen (x, 0.1, 50, -Inf), smoothen (255 * x, 25.5, 50, -Inf), 1e-9);
%! assert (all (isnan (smoothen (x, 0, 1)(:))));

%!test
%! ## A stack is its slices, each denoised alone; a NaN stays in its slice.
%! a = magic (5) / 25;
%! b = a';
%! b(3, 3) = NaN;
%! y = smoothen (cat (3, a, b), 0.1, 20);
%! assert (y(:, :, 1), smoothen (a, 0.1, 20));
%! assert (isequaln (y(:, :, 2), smoothen (b, 0.1, 20)));
%! assert (! any (isnan (y(:, :, 1)(:))));

%!error <Expected at least three inputs> smoothen (1, 1)
%!error <2D or 3D> smoothen (ones (2, 2, 2, 2), 1, 1)
%!error <Convert it with double\(x\), or im2double\(x\)> smoothen (uint8 (1), 1, 1)
%!error <single array. Convert it with double\(x\)\.> smoothen (single (1), 1, 1)
%!error <logical array. Convert it with double\(x\)\.> smoothen (true, 1, 1)
%!error <Second input lambda .* empty double array> smoothen (1, [], 1)
%!error id=smoothen:xNotRealDouble smoothen ({1}, 1, 1)

%!demo
%! ## A noisy square on 0..1: lambda near the noise level removes the noise
%! ## and keeps the edges.
%! randn ("state", 1);
%! clean = zeros (128);
%! clean(33:96, 33:96) = 0.8;
%! noisy = clean + 0.1 * randn (128);
%! denoised = smoothen (noisy, 0.1, 100);
%! psnr = @(y) 10 * log10 (1 / mean ((y(:) - clean(:)) .^ 2));
%! printf ("PSNR noisy %.2f dB, denoised %.2f dB\n", psnr (noisy), psnr (denoised));
%! printf ("roughness noisy %.0f, denoised %.0f, clean %.0f\n", roughness (noisy), ...
%!         roughness (denoised), roughness (clean));
%! subplot (1, 2, 1); imagesc (noisy, [0 1]); axis image off; title ("noisy");
%! subplot (1, 2, 2); imagesc (denoised, [0 1]); axis image off; title ("smoothen (x, 0.1, 100)");
%! colormap (gray (256));

%!demo
%! ## Zero-mean data need the fourth input -Inf: the default bound 0 clips.
%! randn ("state", 2);
%! clean = kron ([-1 1; 1 -1] / 2, ones (32));
%! noisy = clean + 0.1 * randn (64);
%! err = @(y) sqrt (mean ((y(:) - clean(:)) .^ 2));
%! printf ("rms error: noisy %.3f, bound 0 %.3f, bound -Inf %.3f\n", err (noisy), ...
%!         err (smoothen (noisy, 0.1, 100)), err (smoothen (noisy, 0.1, 100, -Inf)));
