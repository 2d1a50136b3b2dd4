function table = deblur_figure(outputFolder, parts)
%DEBLUR_FIGURE  The warm-start figure and table of docs/user-guide.md, section 11.
%   DEBLUR_FIGURE(FOLDER) runs examples/deblur_fista.m on python3-skimage's
%   camera image (512-by-512) with 5 and 20 inner iterations, warm and cold,
%   100 outer steps each, plots F - F* against the outer step (F* from 300
%   warm steps of 50 inner iterations) into FOLDER/deblur-warm-start.png
%   (default: this folder), and prints, for 22 photographs from Debian packages
%   (python3-skimage, python3-matplotlib, mricron-data; each resized to
%   256-by-256), how many inner iterations the warm start takes to reach the
%   objective a cold run ends at, as a share of the cold run's, and the same
%   for the momentum kept from the last call ('State' on a new problem), the
%   variant not chosen. DEBLUR_FIGURE(FOLDER, 'table') prints the table only.
%
%   Needs the extensions and examples/ on the path, the image package
%   (imresize, rgb2gray) and apt-get install python3-skimage (the others are
%   left out where not installed):
%     octave-cli --eval "pkg load image; addpath build/mex/octave examples docs/figures; deblur_figure"
%   deblur_figure.txt beside this file holds what it printed.

if nargin < 1 || isempty(outputFolder)
  outputFolder = fileparts(mfilename('fullpath'));
end
if nargin < 2
  parts = 'all';
end
warning('off', 'Octave:gnuplot-graphics');
warning('off', 'print:nogs');
set(0, 'defaultfigurevisible', 'off');
skimage = '/usr/lib/python3/dist-packages/skimage/data';
outer = 100;
if ~strcmp(parts, 'table')
  plot_camera(skimage, outer, outputFolder);
end
photos = test_photos(skimage);
fprintf(['\nInner iterations the warm start takes to reach the cold run''s final F, ' ...
         'as a share of the cold run''s (%d outer steps, 256 x 256)\n'], outer);
fprintf('%-28s %14s %14s %14s %14s\n', 'image', 'warm 5/cold 5', 'warm 20/cold 20', ...
  'warm 5/cold 20', 'keep t 5/cold 5');
table = zeros(rows(photos), 4);
for k = 1:rows(photos)
  image = photos{k, 2}();
  if ndims(image) == 3
    image = rgb2gray(image);
  end
  image = imresize(im2double(image), [256 256]);
  image = min(max(image, 0), 1);
  cold5 = deblur_fista(image, 5, outer, 'cold');
  cold20 = deblur_fista(image, 20, outer, 'cold');
  warm5 = deblur_fista(image, 5, outer, 'warm');
  warm20 = deblur_fista(image, 20, outer, 'warm');
  keep5 = deblur_fista(image, 5, outer, 'kept');
  table(k, :) = [reach(warm5, cold5), reach(warm20, cold20), reach(warm5, cold20) / 4, ...
    reach(keep5, cold5)];
  fprintf('%-28s %14s %14s %14s %14s   F end: cold 5 %.6f, warm 5 %.6f, cold 20 %.6f, warm 20 %.6f\n', ...
    photos{k, 1}, share(table(k, 1)), share(table(k, 2)), share(table(k, 3)), share(table(k, 4)), ...
    cold5.objective(end), warm5.objective(end), cold20.objective(end), warm20.objective(end));
end
held = @(column) sum(table(:, column) <= 1 / 3);
fprintf('at most a third: warm 5/cold 5 on %d of %d, warm 20/cold 20 on %d, warm 5/cold 20 on %d\n', ...
  held(1), rows(photos), held(2), held(3));
end

function photos = test_photos(skimage)
% Photographs from Debian packages: python3-skimage's data, python3-matplotlib's
% sample, and an axial slice through the middle of two of mricron-data's brain
% templates (names, and how to read each).
names = {'camera', 'coins', 'moon', 'astronaut', 'brick', 'grass', 'chelsea', 'coffee', ...
  'gravel', 'motorcycle_left', 'page', 'text', 'cell', 'ihc', 'clock_motion', 'microaneurysms'};
photos = cell(0, 2);
for k = 1:numel(names)
  photos(end + 1, :) = {names{k}, @() imread(fullfile(skimage, [names{k} '.png']))};
end
for name = {'hubble_deep_field', 'retina', 'rocket'}
  photos(end + 1, :) = {name{1}, @() imread(fullfile(skimage, [name{1} '.jpg']))};
end
hopper = '/usr/share/matplotlib/mpl-data/sample_data/grace_hopper.jpg';
if exist(hopper, 'file')
  photos(end + 1, :) = {'grace_hopper', @() imread(hopper)};
end
for name = {'ch2better', 'inia19-t1-brain'}
  file = fullfile('/usr/share/mricron/templates', [name{1} '.nii.gz']);
  if exist(file, 'file')
    photos(end + 1, :) = {[name{1} ' (mid slice)'], @() nifti_middle_slice(file)};
  end
end
end

function slice = nifti_middle_slice(file)
% The middle axial slice of a gzipped NIfTI-1 volume, scaled to 0..1.
folder = tempname();
mkdir(folder);
unpacked = gunzip(file, folder);
fid = fopen(unpacked{1}, 'r', 'ieee-le');
header = fread(fid, 348, 'uint8=>uint8');
dims = double(typecast(header(41:56), 'int16'));
datatype = typecast(header(71:72), 'int16');
offset = double(typecast(header(109:112), 'single'));
types = containers.Map({2, 4, 8, 16, 64, 512}, {'uint8', 'int16', 'int32', 'single', 'double', 'uint16'});
fseek(fid, offset, 'bof');
volume = fread(fid, prod(dims(2:4)), [types(double(datatype)) '=>double']);
fclose(fid);
confirm_recursive_rmdir(false, 'local');
rmdir(folder, 's');
volume = reshape(volume, dims(2:4).');
slice = rot90(volume(:, :, round(dims(4) / 2)));
slice = (slice - min(slice(:))) / (max(slice(:)) - min(slice(:)));
end

function plot_camera(skimage, outer, outputFolder)
% The figure: camera at 512 x 512, F - F* against the outer step.
camera = im2double(imread(fullfile(skimage, 'camera.png')));

best = deblur_fista(camera, 50, 300, 'warm');
reference = min(best.objective);
runs = {};
for inner = [5 20]
  for start = {'cold', 'warm'}
    run = deblur_fista(camera, inner, outer, start{1});
    runs(end + 1, :) = {sprintf('%s, %d inner', start{1}, inner), run.objective, run.psnr};
  end
end
fprintf('camera 512 x 512, blur 1.5, sigma 0.01, mu 0.002; F* = %.6f (300 x 50 warm)\n', reference);
for k = 1:rows(runs)
  fprintf('  %-16s F after %d: %.6f (F - F* %.3g), PSNR %.3f dB\n', runs{k, 1}, outer, ...
    runs{k, 2}(end), runs{k, 2}(end) - reference, runs{k, 3});
end

h = figure('Position', [0 0 900 460]);
set(h, 'PaperUnits', 'inches', 'PaperPosition', [0 0 9 4.6]);
styles = {'r--', 'r-', 'b--', 'b-'};
for k = 1:rows(runs)
  semilogy(1:outer, runs{k, 2} - reference, styles{k}, 'LineWidth', 1.5);
  hold on;
end
grid on;
xlabel('outer FISTA step');
ylabel('F(u) - F*');
legend(runs(:, 1), 'Location', 'northeast');
title('TV deblurring of camera (512 x 512), denoiseTV as the proximal step');
print(h, fullfile(outputFolder, 'deblur-warm-start.png'), '-dpngcairo');
close(h);

end

function fraction = reach(warm, cold)
% The outer steps the warm run takes to reach the cold run's final F, over
% the cold run's steps (NaN: never within them).
k = find(warm.objective <= cold.objective(end), 1);
if isempty(k)
  fraction = NaN;
else
  fraction = k / numel(cold.objective);
end
end

function text = share(fraction)
if isnan(fraction)
  text = 'never';
else
  text = sprintf('%.0f %%', 100 * fraction);
end
end
