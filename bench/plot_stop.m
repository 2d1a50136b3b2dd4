function plot_stop(trace, png)
%PLOT_STOP  docs/figures/stop-distance.png from bench/results/stop_trace.csv.
%   PLOT_STOP(TRACE, PNG): the distance of every iteration's estimate to the
%   long-run reference (true RMS) and the certificates (relative gap, certified
%   RMS distance) against the time of one thread, for one image of the table
%   (tvmex_stop_table writes the trace; its first line gives the image, lambda,
%   the seconds per iteration and the reference's range).
here = fileparts(mfilename('fullpath'));
addpath(fullfile(here, '..', 'matlab', 'private'));
header = fgetl(fopen(trace));
perIteration = str2double(regexp(header, 'iteration[^;]*\) ([0-9.e-]+)', 'tokens', 'once'){1});
range = str2double(regexp(header, 'reference ([0-9.e-]+)', 'tokens', 'once'){1});
data = dlmread(trace, ',', 2, 0);
ms = 1000 * perIteration * data(:, 1);
[h, cleanup] = offscreen_figure([800 500]);
loglog(ms, data(:, 5) / range, 'k-', 'LineWidth', 2, ...
       ms, data(:, 4) / range, 'b-', ms, data(:, 2), 'r--');
hold on;
loglog(ms([1 end]), [1e-3 1e-3], 'k:');
% Where the two default stops came (bench/results/stop_table.txt, camera,
% sigma 0.1, lambda 0.1): relative gap 1e-4 checked every 20 iterations, and
% the certified RMS distance of 2.5e-3 of the range of x.
for stop = [240 86]
  loglog(1000 * perIteration * [stop stop], [1e-6 1], 'g-');
end
xlabel('time on one thread (ms; iterations x the time of one, without checks)');
ylabel('share of the range of the converged image');
legend('true RMS distance to the minimiser', 'certified RMS distance', ...
       'relative duality gap', '1e-3 of the range', 'stops: new default (86), old (240)', ...
       'location', 'southwest');
title(sprintf('camera 512x512, sigma 0.1, lambda 0.1: distance to the minimiser against time'));
axis([ms(1) ms(end) 1e-6 1]);
print(h, png, png_options(){:});
end
