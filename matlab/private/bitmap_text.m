function mask = bitmap_text(text, scale)
%BITMAP_TEXT  Render a line of text as a logical image with a 5x7 pixel font.
%   MASK = BITMAP_TEXT(TEXT, SCALE) returns a logical array, true on the ink
%   of TEXT, each font pixel drawn as a SCALE-by-SCALE block. Characters are
%   6 font pixels apart (5 of glyph, 1 of space) and a line is 10 font pixels
%   high (2 above the capitals, 7 of glyph, 1 of descender). Characters
%   outside the font draw as a blank.
%
%   Neither host can draw text into an array without a figure window or an
%   extra toolbox, so the demo labels its pictures with this font.

[codes, rows] = font_table();
cellWidth = 6;
cellHeight = 10;
mask = false(cellHeight, cellWidth * numel(text));
for k = 1:numel(text)
  index = find(codes == double(text(k)), 1);
  if isempty(index)
    continue;
  end
  glyph = rows(index, :);
  for r = 1:numel(glyph)
    bits = bitand(glyph(r), [16 8 4 2 1]) > 0;
    mask(2 + r, (k - 1) * cellWidth + (1:5)) = bits;
  end
end
mask = logical(kron(double(mask), ones(scale)));
end

function [codes, rows] = font_table()
% One row per character: the character, then its glyph rows from the top,
% each a 5-bit number (16 is the leftmost pixel). Row 8 is the descender of
% g, j, p, q, y and the comma.
glyphs = {
  ' ', [0 0 0 0 0 0 0 0]
  '0', [14 17 19 21 25 17 14 0]
  '1', [4 12 4 4 4 4 14 0]
  '2', [14 17 1 2 4 8 31 0]
  '3', [31 2 4 2 1 17 14 0]
  '4', [2 6 10 18 31 2 2 0]
  '5', [31 16 30 1 1 17 14 0]
  '6', [6 8 16 30 17 17 14 0]
  '7', [31 1 2 4 8 8 8 0]
  '8', [14 17 17 14 17 17 14 0]
  '9', [14 17 17 15 1 2 12 0]
  'A', [14 17 17 17 31 17 17 0]
  'B', [30 17 17 30 17 17 30 0]
  'C', [14 17 16 16 16 17 14 0]
  'D', [28 18 17 17 17 18 28 0]
  'E', [31 16 16 30 16 16 31 0]
  'F', [31 16 16 30 16 16 16 0]
  'G', [14 17 16 23 17 17 15 0]
  'H', [17 17 17 31 17 17 17 0]
  'I', [14 4 4 4 4 4 14 0]
  'J', [7 2 2 2 2 18 12 0]
  'K', [17 18 20 24 20 18 17 0]
  'L', [16 16 16 16 16 16 31 0]
  'M', [17 27 21 21 17 17 17 0]
  'N', [17 17 25 21 19 17 17 0]
  'O', [14 17 17 17 17 17 14 0]
  'P', [30 17 17 30 16 16 16 0]
  'Q', [14 17 17 17 21 18 13 0]
  'R', [30 17 17 30 20 18 17 0]
  'S', [15 16 16 14 1 1 30 0]
  'T', [31 4 4 4 4 4 4 0]
  'U', [17 17 17 17 17 17 14 0]
  'V', [17 17 17 17 17 10 4 0]
  'W', [17 17 17 21 21 21 10 0]
  'X', [17 17 10 4 10 17 17 0]
  'Y', [17 17 17 10 4 4 4 0]
  'Z', [31 1 2 4 8 16 31 0]
  'a', [0 0 14 1 15 17 15 0]
  'b', [16 16 22 25 17 17 30 0]
  'c', [0 0 14 16 16 17 14 0]
  'd', [1 1 13 19 17 17 15 0]
  'e', [0 0 14 17 31 16 14 0]
  'f', [6 9 8 28 8 8 8 0]
  'g', [0 0 15 17 17 15 1 14]
  'h', [16 16 22 25 17 17 17 0]
  'i', [4 0 12 4 4 4 14 0]
  'j', [2 0 6 2 2 2 18 12]
  'k', [16 16 18 20 24 20 18 0]
  'l', [12 4 4 4 4 4 14 0]
  'm', [0 0 26 21 21 17 17 0]
  'n', [0 0 22 25 17 17 17 0]
  'o', [0 0 14 17 17 17 14 0]
  'p', [0 0 30 17 17 30 16 16]
  'q', [0 0 15 17 17 15 1 1]
  'r', [0 0 22 25 16 16 16 0]
  's', [0 0 15 16 14 1 30 0]
  't', [8 8 28 8 8 9 6 0]
  'u', [0 0 17 17 17 19 13 0]
  'v', [0 0 17 17 17 10 4 0]
  'w', [0 0 17 17 21 21 10 0]
  'x', [0 0 17 10 4 10 17 0]
  'y', [0 0 17 17 17 15 1 14]
  'z', [0 0 31 2 4 8 31 0]
  '.', [0 0 0 0 0 12 12 0]
  ',', [0 0 0 0 0 12 4 8]
  ':', [0 12 12 0 12 12 0 0]
  '-', [0 0 0 31 0 0 0 0]
  '+', [0 4 4 31 4 4 0 0]
  '=', [0 0 31 0 31 0 0 0]
  '(', [2 4 8 8 8 4 2 0]
  ')', [8 4 2 2 2 4 8 0]
  '/', [0 1 2 4 8 16 0 0]
  '%', [24 25 2 4 8 19 3 0]
  '<', [2 4 8 16 8 4 2 0]
  '>', [8 4 2 1 2 4 8 0]
  '|', [4 4 4 4 4 4 4 0]
};
codes = double([glyphs{:, 1}]);
rows = cat(1, glyphs{:, 2});
end
