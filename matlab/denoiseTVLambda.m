function [lambda, sigma, detail] = denoiseTVLambda(x, varargin)
%DENOISETVLAMBDA  Suggest DENOISETV's LAMBDA from the noise in the data.
%   LAMBDA = DENOISETVLAMBDA(X) estimates the standard deviation SIGMA of the
%   noise in the image or stack X, and how much structure X has beside it,
%   and returns the LAMBDA for DENOISETV that came near the best PSNR on
%   natural images (docs/user-guide.md, section 1).
%   LAMBDA = DENOISETVLAMBDA(X, 'Coupling', 'volume') is the LAMBDA for
%   DENOISETV(X, LAMBDA, 'Coupling', 'volume') (3-D TV wants less).
%   [LAMBDA, SIGMA, DETAIL] = DENOISETVLAMBDA(...) also returns the
%   estimates.
%
%   DENOISETV(X, 'auto', ...) uses this LAMBDA (with the same 'Coupling').
%     lambda = denoiseTVLambda(x);          % x = im2double(imread(file))
%     y = denoiseTV(x, lambda);             % the same as denoiseTV(x, 'auto')
%
%   The estimates
%     SIGMA   on every slice, the finest diagonal Haar detail of each
%             2-by-2 block, (a - b - c + d)/2, which for independent noise
%             of standard deviation SIGMA has that deviation too while
%             smooth parts of the image add almost nothing: the median of
%             its absolute values over all blocks of all slices, divided
%             by 0.6745 (the median absolute value of a standard normal
%             variable). Blocks that hold NaN or Inf are left out. An
%             M-by-1 or 1-by-N X takes pairs, (a - b)/sqrt(2).
%     DETAIL  the same estimate one scale coarser (on the block sums
%             (a + b + c + d)/2), divided by SIGMA, at least 1: about 1
%             where noise is all there is at that scale, larger where the
%             image has structure there (fine texture, small print, a photo
%             with little noise), which a large LAMBDA would flatten.
%     LAMBDA  A*SIGMA/(1 + B*(DETAIL - 1)), A = 1.08 and B = 4.5 for
%             'slices', A = 0.62 and B = 0.5 for 'volume', fitted on ten
%             photos, a texture, a scanned page and an MRI volume, and
%             checked on others (section 1 of the guide: the loss against
%             the best LAMBDA, by kind of image).
%   SIGMA and LAMBDA are in the unit of X (an 8-bit image read with imread
%   gives them in grey levels 0..255, as DENOISETV wants them then).
%
%   What to expect
%   - the noise is taken as the same all over X: one SIGMA for all slices,
%     and for every colour channel;
%   - fine texture at low noise partly counts as noise: SIGMA comes out too
%     large there (grass with noise of 0.02: 2.6 times), and DETAIL
%     corrects LAMBDA for most of it;
%   - X without measurable noise (empty, constant, all NaN, or an image
%     where most 2-by-2 blocks are flat, such as a clean drawing or a scan
%     saturated at white) gives SIGMA = LAMBDA = 0, and DENOISETV(X, 'auto')
%     returns X unchanged. Noise that is not independent from pixel to
%     pixel (after demosaicing, JPEG or resampling) is smoother than this
%     estimate assumes, and comes out too small.
%
%   Inputs
%     X           M-by-N image or M-by-N-by-P stack of any real numeric
%                 class or logical, full (not sparse).
%     'Coupling'  'slices' (default) or 'volume', as in DENOISETV (any
%                 case, any unique prefix).
%
%   Errors
%     denoiseTVLambda:xInvalid          X is complex, sparse, not numeric
%                                       or logical, or has 4 or more
%                                       dimensions.
%     denoiseTVLambda:couplingInvalid   'Coupling' is not 'slices' or
%                                       'volume'.
%     denoiseTVLambda:unknownOption     another option, or a name without
%                                       a value.
%
%   See also DENOISETV.

% LAMBDA = A*SIGMA/(1 + B*(DETAIL - 1)), A and B fitted by
% docs/figures/natural_lambda.m.
rule = struct('slices', [1.08 4.5], 'volume', [0.62 0.5]);

if nargin < 1
  refuse('denoiseTVLambda:xInvalid', ...
    'Expected the image or stack x as the first input.');
end
if ~(isnumeric(x) || islogical(x)) || ~isreal(x) || issparse(x) || ndims(x) > 3
  refuse('denoiseTVLambda:xInvalid', ...
    'Input x must be a real, full numeric or logical 2-D image or 3-D stack; it is a %s array of size %s.', ...
    class(x), strjoin(arrayfun(@num2str, size(x), 'UniformOutput', false), 'x'));
end
coupling = 'slices';
if ~isempty(varargin)
  if numel(varargin) ~= 2 || ~is_text(varargin{1}) || isempty(varargin{1}) ...
      || ~strncmpi(varargin{1}, 'Coupling', numel(char(varargin{1})))
    refuse('denoiseTVLambda:unknownOption', ...
      'The only option is ''Coupling'', with the value ''slices'' or ''volume''.');
  end
  choices = {'slices', 'volume'};
  value = varargin{2};
  picked = false(1, 2);
  if is_text(value) && ~isempty(value)
    picked = strncmpi(value, choices, numel(char(value)));
  end
  if nnz(picked) ~= 1
    refuse('denoiseTVLambda:couplingInvalid', ...
      'Option ''Coupling'' must be ''slices'' or ''volume''.');
  end
  coupling = choices{picked};
end

% Nothing to measure in an array without elements, whatever its extents.
if isempty(x)
  lambda = 0;
  sigma = 0;
  detail = 1;
  return
end
x = double(x);
if size(x, 1) < 2 || size(x, 2) < 2
  x = reshape(x, [], 1, size(x, 3));
end
[sigma, coarse] = haar_sigma(x);
% The same estimate one scale coarser: about SIGMA where noise is all there
% is, larger where the image has structure at that scale.
detail = 1;
if sigma > 0
  detail = max(1, haar_sigma(coarse) / sigma);
end
ab = rule.(coupling);
lambda = ab(1) * sigma / (1 + ab(2) * (detail - 1));
end

function [sigma, coarse] = haar_sigma(x)
% Median absolute finest Haar detail over all slices, / 0.6745, and the
% coarser approximation, (a + b + c + d)/2 (or (a + b)/sqrt(2) on a column).
[m, n, ~] = size(x);
m = m - mod(m, 2);
n = n - mod(n, 2);
if n >= 2
  a = x(1:2:m, 1:2:n, :);
  b = x(2:2:m, 1:2:n, :);
  c = x(1:2:m, 2:2:n, :);
  d = x(2:2:m, 2:2:n, :);
  detail = (a - b - c + d) / 2;
  coarse = (a + b + c + d) / 2;
else
  detail = (x(1:2:m, :, :) - x(2:2:m, :, :)) / sqrt(2);
  coarse = (x(1:2:m, :, :) + x(2:2:m, :, :)) / sqrt(2);
end
detail = abs(detail(isfinite(detail)));
if isempty(detail)
  sigma = 0;
else
  sigma = median(detail) / 0.674489750196082;
end
end

function yes = is_text(value)
yes = (ischar(value) && (isrow(value) || isempty(value))) || (isstring(value) && isscalar(value));
end

function refuse(identifier, varargin)
% Raised as from denoiseTVLambda, as denoiseTV raises its own.
message = sprintf(varargin{:});
if exist('OCTAVE_VERSION', 'builtin') ~= 0
  caller = dbstack(2);
  rethrow(struct('message', ['denoiseTVLambda: ' message], 'identifier', identifier, ...
    'stack', rmfield(caller, setdiff(fieldnames(caller), {'file', 'name', 'line', 'column'}))));
else
  throwAsCaller(MException(identifier, '%s', message));
end
end

% The blocks below are GNU Octave's "test denoiseTVLambda" and "demo
% denoiseTVLambda"; MATLAB reads them as comments.

%!assert (denoiseTVLambda (ones (8)), 0)
%!assert (denoiseTVLambda (zeros (0, 3)), 0)
%!test
%! ## Empty arrays cost nothing, however many empty slices they have.
%! [lambda, sigma, detail] = denoiseTVLambda (zeros (0, 1, 1e8));
%! assert ([lambda, sigma, detail], [0, 0, 1]);

%!test
%! ## Noise of 0.1 on a smooth ramp: the estimate is within a few per cent.
%! randn ("state", 1);
%! [~, sigma] = denoiseTVLambda (repmat (linspace (0, 1, 256), 256, 1) + 0.1 * randn (256));
%! assert (sigma, 0.1, 0.005);

%!error id=denoiseTVLambda:couplingInvalid denoiseTVLambda (1, "Coupling", "stack")

%!demo
%! ## The estimate against the true noise on a ramp with a disc.
%! [c, r] = meshgrid (1:200, 1:200);
%! clean = c / 200 + 0.3 * ((r - 100) .^ 2 + (c - 100) .^ 2 < 50 ^ 2);
%! sigmas = [0.01 0.02 0.05 0.1 0.2];
%! estimates = arrayfun (@(s) nthargout (2, @denoiseTVLambda, clean + s * randn (200)), sigmas);
%! loglog (sigmas, estimates, "o-", sigmas, sigmas, "--");
%! xlabel ("true sigma"); ylabel ("estimated sigma");
%! legend ("denoiseTVLambda", "equal", "location", "northwest");
