function [image, ellipses] = shepp_logan(varargin)
%SHEPP_LOGAN  Modified Shepp-Logan head phantom, for hosts without PHANTOM.
%   P = SHEPP_LOGAN(N) is the N-by-N modified Shepp-Logan phantom (Toft's
%   contrast-enhanced version of the Shepp-Logan head), intensities 0 to 1.
%   [P, E] = SHEPP_LOGAN(N) also returns its ellipses, one per row:
%   intensity, half axes a and b, centre x0 and y0, rotation in degrees.
%   P = SHEPP_LOGAN(E, N) draws the ellipses E instead.
%
%   It takes the same arguments as PHANTOM in these two forms, and gives
%   the bits of GNU Octave's PHANTOM (image package): the grid is
%   -1 + k*(2/(N-1)), row 1 at y = +1, and an ellipse adds its intensity
%   where ((x*cos + y*sin)^2)/a^2 + ((y*cos - x*sin)^2)/b^2 <= 1, evaluated in
%   that order. The only values it takes from the host's library are the
%   cosine and sine of the rotations (0 and +-18 degrees); where they differ
%   in the last bit from glibc's, pixels on an ellipse's rim may differ.
if nargin == 1
    ellipses = modified_ellipses();
    n = varargin{1};
else
    [ellipses, n] = deal(varargin{:});
end
step = 2 / (n - 1);
values = -1 + (0:n - 1) * step;
x = repmat(values, n, 1);
y = repmat(values(end:-1:1)', 1, n);
image = zeros(n);
for k = 1:size(ellipses, 1)
    a2 = ellipses(k, 2) ^ 2;
    b2 = ellipses(k, 3) ^ 2;
    dx = x - ellipses(k, 4);
    dy = y - ellipses(k, 5);
    phi = ellipses(k, 6) * pi / 180;
    c = cos(phi);
    s = sin(phi);
    inside = ((dx .* c + dy .* s) .^ 2) ./ a2 + ((dy .* c - dx .* s) .^ 2) ./ b2 <= 1;
    image(inside) = image(inside) + ellipses(k, 1);
end
end

function ellipses = modified_ellipses()
% Toft's published table: the Shepp-Logan ellipses with the contrasts raised.
ellipses = [
   1.0   0.69    0.92     0.0    0.0       0
  -0.8   0.6624  0.874    0.0   -0.0184    0
  -0.2   0.11    0.31     0.22   0.0     -18
  -0.2   0.16    0.41    -0.22   0.0      18
   0.1   0.21    0.25     0.0    0.35      0
   0.1   0.046   0.046    0.0    0.1       0
   0.1   0.046   0.046    0.0   -0.1       0
   0.1   0.046   0.023   -0.08  -0.605     0
   0.1   0.023   0.023    0.0   -0.606     0
   0.1   0.023   0.046    0.06  -0.605     0];
end
