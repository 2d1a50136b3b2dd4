function table = deblur_figure(outputFolder)
%DEBLUR_FIGURE  The warm-start figure and table of docs/user-guide.md, section 10.
%   DEBLUR_FIGURE(FOLDER) runs examples/deblur_fista.m on python3-skimage's
%   camera image (512-by-512) with 5 and 20 inner iterations, warm and cold,
%   100 outer steps each, plots F - F* against the outer step (F* from 300
%   warm steps of 50 inner iterations) into FOLDER/deblur-warm-start.png
%   (default: this folder), and prints, for six images of the same folder (each
%   resized to 256-by-256), how many inner iterations the warm start takes
%   to reach the objective a cold run ends at, as a share of the cold run's.
%   Then the same for the variants not chosen: the momentum kept from the
%   last call ('State' on a new problem) and the extrapolated field kept.
%
%   Needs the extensions and examples/ on the path, the image package
%   (imresize, rgb2gray) and apt-get install python3-skimage:
%     octave-cli --eval "pkg load image; addpath build/mex/octave examples docs/figures; deblur_figure"
%   deblur_figure.txt beside this file holds what it printed.

if nargin < 1
  outputFolder = fileparts(mfilename('fullpath'));
end
warning('off', 'Octave:gnuplot-graphics');
warning('off', 'print:nogs');
set(0, 'defaultfigurevisible', 'off');
skimage = '/usr/lib/python3/dist-packages/skimage/data';
outer = 100;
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

names = {'camera', 'coins', 'moon', 'astronaut', 'brick', 'grass'};
fprintf(['\nInner iterations the warm start takes to reach the cold run''s final F, ' ...
         'as a share of the cold run''s (%d outer steps, 256 x 256)\n'], outer);
fprintf('%-10s %14s %14s %14s %14s\n', 'image', 'warm 5/cold 5', 'warm 20/cold 20', ...
  'warm 5/cold 20', 'keep t 5/cold 5');
table = zeros(numel(names), 4);
for k = 1:numel(names)
  image = imread(fullfile(skimage, [names{k} '.png']));
  if ndims(image) == 3
    image = rgb2gray(image);
  end
  image = imresize(im2double(image), [256 256]);
  cold5 = deblur_fista(image, 5, outer, 'cold');
  cold20 = deblur_fista(image, 20, outer, 'cold');
  warm5 = deblur_fista(image, 5, outer, 'warm');
  warm20 = deblur_fista(image, 20, outer, 'warm');
  keep5 = deblur_fista(image, 5, outer, 'kept');
  table(k, :) = [reach(warm5, cold5), reach(warm20, cold20), reach(warm5, cold20) / 4, ...
    reach(keep5, cold5)];
  fprintf('%-10s %14s %14s %14s %14s\n', names{k}, share(table(k, 1)), share(table(k, 2)), ...
    share(table(k, 3)), share(table(k, 4)));
end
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
