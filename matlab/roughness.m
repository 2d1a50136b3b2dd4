%ROUGHNESS  Isotropic total variation of an image or of every slice of a stack.
%   R = ROUGHNESS(X) returns, as a 1-by-1 double, the isotropic total
%   variation of the image X: the sum over all pixels of the length
%   sqrt(a^2 + b^2) of the discrete gradient, where a and b are the backward
%   differences along the first and the second dimension with periodic
%   boundaries (the first row is differenced against the last row, the first
%   column against the last column). A 3-D X is measured slice by slice and
%   the lengths of all slices are added into one sum; the third dimension
%   contributes no difference.
%
%   Input
%     X   M-by-N image or M-by-N-by-P stack; real, full (not sparse) double.
%         Values in any unit; R is in the same unit. One slice may hold at
%         most 2^31-1 elements, and each of M, N, P must not exceed 2^31-1.
%
%   Output
%     R   1-by-1 double. 0 for an X with no elements, and for any constant
%         or 1-by-1 X of a finite value. NaN as soon as X holds a NaN or an
%         infinite value (never +Inf for non-finite input); +Inf when finite
%         differences are so large that a^2 + b^2 overflows (above about
%         1.34e154 in magnitude). The squares also underflow: differences
%         below about 1e-162 in magnitude count as 0, so roughness(1e-200*X)
%         is 0 for any X of ordinary values (rescale such data first).
%         Smaller R means a smoother image; compare R before and after
%         SMOOTHEN, on the same data range.
%
%   Errors (identifier: when)
%     (none)                   X has 4 or more dimensions: "First input x
%                              must be either 2D or 3D."
%     roughness:notEnoughInputs   no input.
%     roughness:xNotRealDouble    X is not a full, real double array
%                                 (integer, single, logical, char, cell,
%                                 struct, complex or sparse), e.g. "First
%                                 input x must be a full, real double array;
%                                 it is an int8 array. Convert it with
%                                 double(x)."
%     roughness:tooLarge          an extent, or the element count M*N of one
%                                 slice, exceeds 2^31-1 (M*N*P may be more).
%     roughness:outOfMemory       the scratch memory could not be obtained;
%                                 the message gives the number of bytes.
%   Where one conversion is obvious the message says how to convert, e.g.
%   "Convert it with double(x), or im2double(x) to scale 0..255 to 0..1."
%   No output is assigned after an error.
%
%   Example
%     x = [1 2; 3 4];
%     r = roughness(x)           % 4*sqrt(5) = 8.94427190999916
%     r3 = roughness(cat(3, x, x))   % 17.88854381999832
%
%   Reproducibility
%     The result is the same to the last bit on every platform and build
%     (64-bit Windows, Linux, GNU Octave): every operation is one IEEE double
%     operation in a fixed order, without fused multiply-add and with the
%     correctly rounded square root, and the lengths are added to one running
%     sum strictly in memory order (first dimension fastest, slice after
%     slice).
%
%   Memory
%     Besides X, only two columns of scratch: 16*M bytes (128 KiB for an
%     8192-by-8192 image); X itself is read where it lies, never copied.
%
%   See also SMOOTHEN.

% Help text only: the function itself is the compiled extension roughness.mexw64
% (64-bit Windows), roughness.mexa64 (Linux) or roughness.mex (GNU Octave) in
% the same folder. The blocks below are GNU Octave's "test roughness" and
% "demo roughness"; MATLAB reads them as comments.

%!assert (roughness ([1 2; 3 4]), 4 * sqrt (5))
%!assert (roughness (zeros (0, 3)), 0)
%!assert (roughness (7 * ones (4, 5, 2)), 0)
%!assert (roughness ([1 NaN 3]), NaN)
%!assert (roughness ([1 Inf 3]), NaN)
%!assert (roughness ([0 1e200]), Inf)
%!assert (roughness (1e-200 * [1 2; 3 4]), 0)
%!assert (roughness (1e-150 * [1 2; 3 4]) > 0)

%!test
%! ## Periodic backward differences, lengths added one by one in element
%! ## order, slice after slice: the same bits as this loop.
%! x = cat (3, magic (4), magic (4)' / 3);
%! a = x - circshift (x, 1, 1);
%! b = x - circshift (x, 1, 2);
%! s = 0;
%! for k = 1:numel (x)
%!   s = s + sqrt (a(k) * a(k) + b(k) * b(k));
%! endfor
%! assert (roughness (x), s);

%!error <Expected one input \(x\)> roughness ()
%!error <2D or 3D> roughness (ones (2, 2, 2, 2))
%!error <uint8 array. Convert it with double\(x\), or im2double\(x\)> roughness (uint8 (1))
%!error <single array. Convert it with double\(x\)\.> roughness (single (1))
%!error id=roughness:xNotRealDouble roughness ("abc")

%!demo
%! ## Noise raises the roughness; smoothen lowers it again.
%! randn ("state", 1);
%! clean = zeros (64);
%! clean(17:48, 17:48) = 1;
%! noisy = clean + 0.1 * randn (64);
%! printf ("roughness: clean %.1f, noisy %.1f, smoothen (noisy, 0.1, 100) %.1f\n", ...
%!         roughness (clean), roughness (noisy), roughness (smoothen (noisy, 0.1, 100)));
