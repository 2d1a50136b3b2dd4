function result = denoise_image_file(inputFile, outputFile, lambda, varargin)
%DENOISE_IMAGE_FILE  Denoise an image file: imread -> 0..1 -> denoiseTV -> imwrite.
%   DENOISE_IMAGE_FILE(INPUTFILE, OUTPUTFILE) reads the image, scales it to
%   0..1 (uint8 by 255, uint16 by 65535, as im2double does), denoises it
%   with DENOISETV(X, 'auto'), which estimates the noise in the image and
%   takes the LAMBDA that suits it, and writes the result as an 8-bit image
%   (values below 0 or above 1 clipped). A colour image is an M-by-N-by-3
%   stack, and each channel is denoised on its own.
%   DENOISE_IMAGE_FILE(INPUTFILE, OUTPUTFILE, LAMBDA) takes your LAMBDA, in
%   the unit of the scaled image (0..1): about 0.5 to 0.9 times the standard
%   deviation of the noise (docs/user-guide.md, section 1).
%   DENOISE_IMAGE_FILE(..., NAME, VALUE, ...) passes options to DENOISETV.
%   RESULT = DENOISE_IMAGE_FILE(...) returns the scaled input, the output,
%   the LAMBDA used and the roughness of input and output.
%
%   Runs in MATLAB and GNU Octave (imread and imwrite are in both, no
%   toolbox or package needed). Example:
%     denoise_image_file('photo.png', 'photo-denoised.png')
%     denoise_image_file('photo.png', 'photo-denoised.png', 0.05)

if nargin < 3 || isempty(lambda)
  lambda = 'auto';
end

[raw, map] = imread(inputFile);
if ~isempty(map)
  raw = ind2rgb(raw, map);  % an indexed image: its colours, already in 0..1
end
x = to_unit_range(raw);
[y, info] = denoiseTV(x, lambda, varargin{:});
imwrite(uint8(round(255 * min(max(y, 0), 1))), outputFile);  % 8 bits, clipped to 0..1

result = struct('input', x, 'output', y, 'lambda', info.lambda, ...
  'roughnessInput', roughness(x), 'roughnessOutput', roughness(y));
fprintf('%s -> %s: %d x %d x %d, lambda %.4g, roughness %.4g -> %.4g\n', ...
  inputFile, outputFile, size(x, 1), size(x, 2), size(x, 3), result.lambda, ...
  result.roughnessInput, result.roughnessOutput);
end

function x = to_unit_range(raw)
% What im2double does for the classes imread returns.
switch class(raw)
  case 'uint8'
    x = double(raw) / 255;
  case 'uint16'
    x = double(raw) / 65535;
  otherwise
    x = double(raw);
end
end
