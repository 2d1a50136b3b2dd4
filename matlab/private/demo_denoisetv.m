function run = demo_denoisetv(quick, sigma, noiseSeed, outputFolder)
%DEMO_DENOISETV  The demo's denoiseTV panel: the edges, and the duality gap.
%   RUN = DEMO_DENOISETV(QUICK, SIGMA, NOISESEED, OUTPUTFOLDER) denoises a
%   phantom on a mid-grey ground (0.5 + phantom/2, so that the image reaches
%   its edges) with Gaussian noise of standard deviation SIGMA, once with
%   SMOOTHEN (values beyond the edges count as 0) and once with DENOISETV
%   ('replicate'), prints the mean of the rows towards the bottom edge,
%   follows the relative duality gap of DENOISETV against the number of
%   iterations, and writes denoisetv.png: the bottom-right corner of the
%   noisy and of both denoised images, enlarged, above the gap curves
%   (denoisetv.txt with the same numbers where the host cannot print a
%   figure without a display). QUICK uses a 64-by-64 image.

if quick
  n = 64;
  iterations = [1 2 5 10 20 50 100 200];
else
  n = 256;
  iterations = [1 2 5 10 20 50 100 200 500 1000 2000];
end
lambda = 0.1;
corner = n / 4;
clean = 0.5 + head_phantom(n) / 2;
noisy = clean + sigma * seeded_gaussian_noise([n n], noiseSeed);

smoothened = smoothen(noisy, lambda, 200, -Inf);
[denoised, info] = denoiseTV(noisy, lambda);
fprintf('\ndenoiseTV against smoothen at the edges: %d x %d phantom on a ground of 0.5, lambda %g\n', ...
  n, n, lambda);
fprintf(['denoiseTV(x, %g): %d iterations, relative duality gap %.2e, certified RMS ' ...
  'distance to the minimiser %.2e\n'], lambda, info.iterations, info.gap, info.distance);
fprintf('%24s %10s %10s %10s\n', 'mean of row', 'clean', 'smoothen', 'denoiseTV');
shownRows = [n - corner, n - 4, n - 1, n];
for r = shownRows
  fprintf('%24d %10.4f %10.4f %10.4f\n', r, mean(clean(r, :)), mean(smoothened(r, :)), ...
    mean(denoised(r, :)));
end

% The gap of a fresh run of k iterations, for both boundaries; 'Tolerance' 0
% runs exactly k.
boundaries = {'replicate', 'zero'};
gaps = zeros(numel(iterations), numel(boundaries));
for b = 1:numel(boundaries)
  for k = 1:numel(iterations)
    [~, report] = denoiseTV(noisy, lambda, 'Boundary', boundaries{b}, ...
      'Iterations', iterations(k), 'Tolerance', 0);
    gaps(k, b) = report.gap;
  end
end
fprintf('%24s %12s %12s\n', 'relative gap after k', boundaries{:});
for k = 1:numel(iterations)
  fprintf('%24d %12.2e %12.2e\n', iterations(k), gaps(k, :));
end

run = struct('size', n, 'lambda', lambda, 'sigma', sigma, 'rows', shownRows, ...
  'rowMeans', [mean(clean(shownRows, :), 2), mean(smoothened(shownRows, :), 2), ...
               mean(denoised(shownRows, :), 2)], ...
  'iterations', iterations, 'boundaries', {boundaries}, 'gaps', gaps, ...
  'stoppedAfter', info.iterations, 'finalGap', info.gap);
crops = {noisy, smoothened, denoised};
for k = 1:3
  crops{k} = crops{k}(end - corner + 1:end, end - corner + 1:end);
end
[run.file, plotted] = write_panel(run, crops, outputFolder);
if ~plotted
  fprintf('This host could not print a figure without a display: see %s\n', run.file);
end
fprintf('Wrote %s\n', run.file);
end

function [file, plotted] = write_panel(run, crops, outputFolder)
file = fullfile(outputFolder, 'denoisetv.png');
plotted = true;
try
  [figureHandle, cleanup] = offscreen_figure([1100 800]); %#ok<ASGLU>
  corner = size(crops{1}, 1);
  titles = {'noisy', 'smoothen (edges count as 0)', 'denoiseTV (replicate)'};
  lastRow = [NaN, run.rowMeans(end, 2:3)];
  % Grey levels 0.4 (black) to 0.6 (white) around the ground of 0.5, so that
  % a rim of a few hundredths shows.
  window = [0.4 0.6];
  for k = 1:3
    axes('Position', [0.04 + (k - 1) * 0.325, 0.5, 0.27, 0.4]);
    image(uint8(255 * min(max((crops{k} - window(1)) / diff(window), 0), 1)));
    colormap(gray(256));
    axis image off;
    if k == 1
      title(sprintf('%s: last %d rows and columns', titles{k}, corner));
    else
      title(sprintf('%s: last row %.3f', titles{k}, lastRow(k)));
    end
  end
  axes('Position', [0.08 0.07 0.86 0.35]);
  styles = {'-o', '--s'};
  for b = 1:numel(run.boundaries)
    loglog(run.iterations, run.gaps(:, b), styles{b}, 'LineWidth', 1.5);
    hold on;
  end
  loglog(run.iterations([1 end]), [1e-4 1e-4], ':k');
  hold off;
  grid on;
  xlabel('iterations k');
  ylabel('relative duality gap');
  title(sprintf(['denoiseTV(x, %g, ''Iterations'', k, ''Tolerance'', 0); ' ...
    'the default stop (certified RMS distance) came after %d iterations, gap %.1e'], ...
    run.lambda, run.stoppedAfter, run.finalGap));
  legend([strcat('''', run.boundaries, ''''), {'''Tolerance'' 1e-4'}], 'Location', 'southwest');
  options = png_options();
  print(figureHandle, file, options{:});
catch failure
  plotted = false;
  file = fullfile(outputFolder, 'denoisetv.txt');
  handle = fopen(file, 'w');
  fprintf(handle, '%% No plot: %s\n%% k, relative gap for %s\n', failure.message, ...
    strjoin(run.boundaries, ', '));
  fprintf(handle, ['%d' repmat(' %.6e', 1, numel(run.boundaries)) '\n'], ...
    [run.iterations(:), run.gaps].');
  fclose(handle);
end
end
