function [y, info] = denoiseTV(x, lambda, varargin)
%DENOISETV  Total-variation denoising with options, sound edges, volumes and a stopping rule.
%   (help text being written)

% The front end checks everything and decides every default; the compiled
% extension private/denoiseTVNative does the work and checks its own inputs
% again, as it can be called on its own.
if nargin < 2
  error('denoiseTV:notEnoughInputs', ...
    'Expected at least two inputs (x and lambda); the call gave %d.', nargin);
end
check_image(x);
check_lambda(lambda);
options = parse_options(varargin);

% Codes 0 and 1 of the extension's boundary and coupling inputs.
boundary = find(strcmp(options.Boundary, {'zero', 'replicate'})) - 1;
coupling = find(strcmp(options.Coupling, {'slices', 'volume'})) - 1;
threads = default_threads(options.Threads);
try
  if nargout > 1
    [y, report] = denoiseTVNative(double(x), double(lambda), options.Iterations, ...
      options.Tolerance, options.LowerBound, boundary, coupling, threads);
  else
    y = denoiseTVNative(double(x), double(lambda), options.Iterations, ...
      options.Tolerance, options.LowerBound, boundary, coupling, threads);
  end
catch failure
  % GNU Octave puts the extension's name in front of its messages.
  error(struct('identifier', failure.identifier, ...
    'message', regexprep(failure.message, '^denoiseTVNative: ', '')));
end
if isa(x, 'single')
  y = single(y);
end
if nargout > 1
  info = struct('iterations', report(1, :).', 'gap', report(2, :).', ...
    'objective', report(3, :).', 'converged', report(4, :).' ~= 0);
end
end

function threads = default_threads(threads)
% Without 'Threads': MATLAB's own limit on computational threads, which users set
% with maxNumCompThreads; in GNU Octave 0, for the extension to take the
% processors this process may use (its affinity mask).
if isempty(threads)
  if exist('OCTAVE_VERSION', 'builtin') ~= 0
    threads = 0;
  else
    threads = maxNumCompThreads;
  end
end
end

function options = parse_options(arguments)
% Name-value pairs; names and text values are case-insensitive and may be
% shortened to any unique prefix; a later pair overrides an earlier one.
options = struct('Iterations', 200, 'Tolerance', 1e-4, 'LowerBound', -Inf, ...
  'Boundary', 'replicate', 'Coupling', 'slices', 'Threads', []);
names = fieldnames(options);
if mod(numel(arguments), 2) ~= 0
  error('denoiseTV:optionWithoutValue', ...
    'Options come in name-value pairs; the last one, argument %d (%s), has no value.', ...
    numel(arguments) + 2, describe(arguments{end}));
end
for k = 1:2:numel(arguments)
  name = match_text(arguments{k}, names, 'denoiseTV:unknownOption', 'denoiseTV:ambiguousOption', ...
    sprintf('Option name (argument %d)', k + 2));
  value = arguments{k + 1};
  switch name
    case 'Iterations'
      check_scalar(value, name, 'iterationsInvalid', ...
        'a whole number from 0 to 2147483647', @(v) v >= 0 && v <= 2147483647 && v == fix(v));
    case 'Threads'
      check_scalar(value, name, 'threadsInvalid', ...
        'a whole number from 1 to 2147483647', @(v) v >= 1 && v <= 2147483647 && v == fix(v));
    case 'Tolerance'
      check_scalar(value, name, 'toleranceInvalid', 'a finite real scalar >= 0', ...
        @(v) v >= 0 && isfinite(v));
    case 'LowerBound'
      check_scalar(value, name, 'lowerBoundInvalid', 'a real scalar below Inf (-Inf: no bound)', ...
        @(v) v < Inf);
    case 'Boundary'
      value = match_text(value, {'replicate', 'zero'}, 'denoiseTV:boundaryInvalid', ...
        'denoiseTV:boundaryInvalid', 'Option ''Boundary''');
    case 'Coupling'
      value = match_text(value, {'slices', 'volume'}, 'denoiseTV:couplingInvalid', ...
        'denoiseTV:couplingInvalid', 'Option ''Coupling''');
  end
  if isnumeric(value)
    value = double(value);
  end
  options.(name) = value;
end
end

function check_image(x)
if ~(isnumeric(x) || islogical(x)) || ~isreal(x) || issparse(x)
  error('denoiseTV:xInvalid', ...
    'Input x must be a real, full numeric or logical array; it is %s.', describe(x));
end
if ndims(x) > 3
  error('denoiseTV:xNotImageStack', ...
    'Input x must be a 2-D image or a 3-D stack; it is %s.', describe(x));
end
end

function check_lambda(lambda)
if ~is_real_scalar(lambda) || ~(lambda > 0 && isfinite(lambda))
  error('denoiseTV:lambdaInvalid', ...
    'Input lambda must be a positive, finite real scalar; it is %s.', describe(lambda));
end
end

function check_scalar(value, name, condition, requirement, acceptable)
if ~is_real_scalar(value) || ~acceptable(double(value))
  error(['denoiseTV:' condition], 'Option ''%s'' must be %s; it is %s.', name, requirement, ...
    describe(value));
end
end

function yes = is_real_scalar(value)
yes = isnumeric(value) && isreal(value) && ~issparse(value) && isscalar(value);
end

function match = match_text(value, choices, unknownId, ambiguousId, what)
% The choice that VALUE names: equal to it or, failing that, beginning with
% it, ignoring case.
if ~is_text(value)
  error(unknownId, '%s must be %s; it is %s.', what, choice_list(choices), describe(value));
end
value = char(value);
exact = strcmpi(value, choices);
prefix = ~isempty(value) & strncmpi(value, choices, max(numel(value), 1));
if any(exact)
  match = choices{exact};
elseif nnz(prefix) == 1
  match = choices{prefix};
elseif nnz(prefix) > 1
  error(ambiguousId, '%s ''%s'' is ambiguous: it could be %s.', what, value, ...
    choice_list(choices(prefix)));
else
  error(unknownId, '%s must be %s; it is ''%s''.', what, choice_list(choices), value);
end
end

function yes = is_text(value)
yes = (ischar(value) && (isrow(value) || isempty(value))) || (isstring(value) && isscalar(value));
end

function text = choice_list(choices)
quoted = strcat('''', choices, '''');
if numel(quoted) == 1
  text = quoted{1};
else
  text = [strjoin(quoted(1:end - 1), ', ') ' or ' quoted{end}];
end
end

function text = describe(value)
% What the caller gave, for messages: the value itself when it is a real
% scalar or short text, otherwise its kind and size.
if is_real_scalar(value)
  text = sprintf('%.15g', double(value));
elseif islogical(value) && isscalar(value) && ~issparse(value)
  text = sprintf('the logical %d', value);
elseif is_text(value)
  text = sprintf('''%s''', char(value));
elseif isa(value, 'function_handle')
  text = 'a function handle';
else
  kind = class(value);
  if isnumeric(value) && ~isreal(value)
    kind = ['complex ' kind];
  end
  if issparse(value)
    kind = ['sparse ' kind];
  end
  extents = sprintf('%dx', size(value));
  if any(kind(1) == 'aeio') || strncmp(kind, 'un', 2)
    article = 'an';
  else
    article = 'a';
  end
  text = sprintf('%s %s array of size %s', article, kind, extents(1:end - 1));
end
end
