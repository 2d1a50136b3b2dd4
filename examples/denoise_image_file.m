function result = denoise_image_file(inputFile, outputFile, lambda, iterations)
%DENOISE_IMAGE_FILE  Denoise an image file: imread -> double -> smoothen -> imwrite.
%   DENOISE_IMAGE_FILE(INPUTFILE, OUTPUTFILE) reads the image, scales it to
%   0..1 (uint8 by 255, uint16 by 65535, as im2double does), denoises it
%   with SMOOTHEN(X, 0.1, 100) and writes the result as an 8-bit image. A
%   colour image is an M-by-N-by-3 stack, and each channel is denoised on its
%   own.
%   DENOISE_IMAGE_FILE(INPUTFILE, OUTPUTFILE, LAMBDA, ITERATIONS) chooses them:
%   LAMBDA is in the unit of the scaled image (0..1), roughly the size of
%   the noise to remove.
%   RESULT = DENOISE_IMAGE_FILE(...) returns the scaled input, the output
%   and the roughness of both.
%
%   Runs in MATLAB and GNU Octave (imread and imwrite are in both, no
%   toolbox or package needed). Example:
%     denoise_image_file('photo.png', 'photo-denoised.png', 0.05, 100)

if nargin < 3 || isempty(lambda)
  lambda = 0.1;
end
if nargin < 4 || isempty(iterations)
  iterations = 100;
end

[raw, map] = imread(inputFile);
if ~isempty(map)
  raw = ind2rgb(raw, map);  % an indexed image: its colours, already in 0..1
end
x = to_unit_range(raw);
y = smoothen(x, lambda, iterations);  % the default bound 0 suits intensities
imwrite(uint8(round(255 * min(y, 1))), outputFile);  % 8 bits, the few values above 1 clipped

result = struct('input', x, 'output', y, 'roughnessInput', roughness(x), ...
  'roughnessOutput', roughness(y));
fprintf('%s -> %s: %d x %d x %d, lambda %g, %d iterations, roughness %.4g -> %.4g\n', ...
  inputFile, outputFile, size(x, 1), size(x, 2), size(x, 3), lambda, iterations, ...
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
