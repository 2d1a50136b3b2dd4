function [figureHandle, cleanup] = offscreen_figure(pixels)
%OFFSCREEN_FIGURE  An invisible figure of PIXELS = [width height] for printing.
%   [H, CLEANUP] = OFFSCREEN_FIGURE(PIXELS) opens it, its paper PIXELS / 72
%   inches, so that PRINT(H, FILE, PNG_OPTIONS(){:}) writes PIXELS in GNU
%   Octave (MATLAB, at -r100, writes 100/72 times as many), and returns an
%   onCleanup object that closes it.
figureHandle = figure('visible', 'off', 'Position', [0 0 pixels]);
cleanup = onCleanup(@() close(figureHandle));
set(figureHandle, 'PaperUnits', 'inches', 'PaperPosition', [0 0 pixels / 72]);
end
