function [image, ellipses] = head_phantom(varargin)
% The host's phantom where it has one, otherwise the demo's own, which gives
% the bits of GNU Octave's.
if exist('phantom', 'file') == 2
  [image, ellipses] = phantom(varargin{:});
else
  [image, ellipses] = shepp_logan(varargin{:});
end
end
