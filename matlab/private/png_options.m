function options = png_options()
% GNU Octave prints through gnuplot's cairo terminal, which needs no
% Ghostscript, at 72 pixels per inch of the paper size; MATLAB prints PNG
% itself.
if exist('OCTAVE_VERSION', 'builtin')
  warning('off', 'print:nogs');
  options = {'-dpngcairo'};
else
  options = {'-dpng', '-r100'};
end
end
