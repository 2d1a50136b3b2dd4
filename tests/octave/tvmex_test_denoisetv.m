function tvmex_test_denoisetv ()
  % denoiseTV called the way an Octave user calls it: the bit identity with
  % smoothen in the settings where the two agree, a constant image unchanged
  % under 'replicate', the info struct, the classes of input and output, the
  % option names, and an extension that only the front end can reach.
  identity_with_smoothen ();
  constant_images_unchanged ();
  info_fields ();
  display_and_history ();
  classes_in_and_out ();
  option_spelling ();
  certificate_at_every_scale ();
  if (exist ("denoiseTVNative") != 0)
    error ("denoiseTV: its extension is reachable from outside its folder");
  endif
  printf ("denoiseTV: identity with smoothen, constant images, info, classes, options and scales checked\n");
endfunction

function y = as_smoothen (x, lambda, iterations, bound)
  y = denoiseTV (x, lambda, "Boundary", "zero", "Coupling", "slices", "LowerBound", bound, ...
                 "Iterations", iterations, "Tolerance", 0);
endfunction

function identity_with_smoothen ()
  special = [NaN Inf -Inf; -0 0 1e300; 5e-324 -1e-300 2];
  ramp = reshape (mod ((1:7 * 5 * 3) * 37, 23) / 11 - 1, [7 5 3]);
  cases = {
    % name,                      x,                          lambda, iterations, bound
    "1x1",                        1.0,                         1,      2,          0
    "3x3 ones",                   ones(3),                     0.1,    1,          0
    "NaN, Inf, -Inf, -0, huge",   special,                     0.5,    7,          0
    "same, no bound",             special,                     0.5,    7,          -Inf
    "-0 under bound 0, no steps", [-0 0 -1],                   1,      0,          0
    "row 1x9",                    (1:9) / 9,                   0.2,    12,         -Inf
    "column 9x1",                 ((1:9) / 9).',               0.2,    12,         0.3
    "stack 7x5x3",                ramp,                        0.15,   25,         -0.5
    "stack of 1x1 slices",        reshape([3 -1 2 0], 1, 1, 4), 0.5,   3,          -Inf
    "Mx0",                        zeros(3, 0),                 1,      5,          0
    "0xN",                        zeros(0, 4),                 1,      5,          0
    "MxNx0",                      zeros(2, 3, 0),              1,      5,          0
    "odd extents, negative data", ramp(:, :, 2) - 2,           0.3,    40,         -Inf
  };
  for k = 1:rows (cases)
    [name, x, lambda, iterations, bound] = cases{k, :};
    tvmex_same_bits (as_smoothen (x, lambda, iterations, bound), smoothen (x, lambda, iterations, bound), ...
                     ["denoiseTV as smoothen, " name]);
  endfor
endfunction

function constant_images_unchanged ()
  % No difference across any edge: nothing to smooth, to the bit, whatever
  % lambda and the number of iterations.
  cases = {
    % name,               x,                         options
    "3x3 of 0.8",          0.8 * ones(3),             {}
    "512x512 of 1",        ones(512),                 {"Iterations", 200, "Tolerance", 0}
    "1x7 of -3.5",         -3.5 * ones(1, 7),         {"Iterations", 50}
    "6x1 of 1e300",        1e300 * ones(6, 1),        {"Iterations", 20}
    "stack, slices",       2 * ones(4, 5, 3),         {"Iterations", 30}
    "stack, volume",       2 * ones(4, 5, 3),         {"Coupling", "volume", "Iterations", 30}
    "bound below it",      0.25 * ones(5),            {"LowerBound", 0, "Iterations", 10}
    "huge lambda",         7 * ones(4),               {"Iterations", 10, "Tolerance", 0}
  };
  for k = 1:rows (cases)
    [name, x, options] = cases{k, :};
    lambda = 0.1;
    if (strcmp (name, "huge lambda"))
      lambda = 1e6;
    endif
    tvmex_same_bits (denoiseTV (x, lambda, options{:}), x, ["denoiseTV replicate, constant " name]);
  endfor
  % With the zero boundary the rim moves, as in smoothen.
  y = denoiseTV (ones(512), 0.1, "Boundary", "zero", "Iterations", 200, "Tolerance", 0);
  if (y(1, 1) != 1 || ! (abs (y(end, end) - 0.8766) < 1e-4))
    error ("denoiseTV zero boundary: corners %.17g and %.17g", y(1, 1), y(end, end));
  endif
endfunction

function info_fields ()
  stack = reshape (mod ((1:6 * 5 * 4) * 29, 13) / 7, [6 5 4]);
  stack(2, 2, 3) = NaN;
  [~, info] = denoiseTV (stack, 0.2, "Iterations", 37, "Tolerance", 0);
  expect_info (info, [4 1], "stack, tolerance 0");
  if (any (info.iterations != 37) || any (info.converged))
    error ("denoiseTV info, tolerance 0: iterations [%s], converged [%s]", ...
           num2str (info.iterations.'), num2str (info.converged.'));
  endif
  if (! isnan (info.gap(3)) || ! isnan (info.objective(3)))
    error ("denoiseTV info: the slice holding NaN reports gap %g, objective %g", info.gap(3), ...
           info.objective(3));
  endif
  finite = [1 2 4];
  if (any (info.gap(finite) < 0) || any (! isfinite (info.objective(finite))))
    error ("denoiseTV info: gaps [%s], objectives [%s]", num2str (info.gap.'), ...
           num2str (info.objective.'));
  endif

  % With a tolerance each slice stops on its own gap, checked every
  % tvGapCheckInterval iterations.
  interval = core_constant ("tvGapCheckInterval");
  [~, info] = denoiseTV (stack(:, :, [1 2 4]), 0.2, "Tolerance", 1e-3, "Iterations", 1000);
  expect_info (info, [3 1], "stack, tolerance 1e-3");
  if (! all (info.converged) || any (info.gap > 1e-3) || any (mod (info.iterations, interval) != 0))
    error ("denoiseTV info, tolerance 1e-3: iterations [%s], gaps [%s]", ...
           num2str (info.iterations.'), num2str (info.gap.'));
  endif
  % A slice whose gap is NaN ends at the first check (it used to run all 1000).
  [~, info] = denoiseTV (stack, 0.2, "Tolerance", 1e-3, "Iterations", 1000);
  if (info.iterations(3) != interval || info.converged(3) || ! isnan (info.gap(3)) ...
      || ! all (info.converged(finite)))
    error ("denoiseTV info, a NaN slice with tolerance: iterations [%s], converged [%s]", ...
           num2str (info.iterations.'), num2str (info.converged.'));
  endif
  % Stopping at the gap gives the bits of a run of that many iterations.
  for k = 1:3
    tvmex_same_bits (denoiseTV (stack(:, :, finite(k)), 0.2, "Tolerance", 1e-3, "Iterations", 1000), ...
                     denoiseTV (stack(:, :, finite(k)), 0.2, "Tolerance", 0, ...
                                "Iterations", info.iterations(k)), ...
                     sprintf ("denoiseTV, slice %d stopped at its gap", k));
  endfor

  % 'volume': one report for the whole stack; a 2-D image: one report.
  [~, info] = denoiseTV (stack(:, :, [1 2 4]), 0.2, "Coupling", "volume", "Iterations", 15);
  expect_info (info, [1 1], "volume");
  [~, info] = denoiseTV (stack(:, :, 1), 0.2, "Iterations", 15);
  expect_info (info, [1 1], "image");
  % Stacks without elements cost nothing: no report per slice, the volume's one
  % says nothing ran.
  [y, info] = denoiseTV (zeros(3, 0, 2), 0.2);
  expect_info (info, [0 1], "3x0x2");
  tvmex_same_bits (y, zeros(3, 0, 2), "denoiseTV of a 3x0x2 stack");
  [~, info] = denoiseTV (zeros(2, 2, 0), 0.2);
  expect_info (info, [0 1], "2x2x0");
  [y, info] = denoiseTV (zeros(0, 1, 1e8), 0.1);
  expect_info (info, [0 1], "0x1x1e8");
  tvmex_same_bits (y, zeros(0, 1, 1e8), "denoiseTV of a 0x1x1e8 stack");
  [~, info] = denoiseTV (zeros(3, 0, 2), 0.2, "Coupling", "volume");
  expect_info (info, [1 1], "3x0x2 volume");
  if (info.iterations != 0 || info.gap != 0 || info.objective != 0)
    error ("denoiseTV info of an empty volume: not all 0");
  endif
endfunction

function expect_info (info, extents, what)
  names = {"iterations"; "gap"; "objective"; "converged"; "distance"; "time"; "history"};
  if (! isstruct (info) || ! isscalar (info) || ! isequal (fieldnames (info), [names; {"lambda"}]))
    error ("denoiseTV info, %s: not a scalar struct with fields %s, lambda", what, strjoin (names.', ", "));
  endif
  if (! iscell (info.history) || any (info.time < 0))
    error ("denoiseTV info, %s: history is %s, times [%s]", what, class (info.history), ...
           num2str (info.time.'));
  endif
  for k = 1:numel (names)
    value = info.(names{k});
    if (! isequal (size (value), extents))
      error ("denoiseTV info, %s: %s is %s, expected %s", what, names{k}, mat2str (size (value)), ...
             mat2str (extents));
    endif
  endfor
  if (! islogical (info.converged) || ! isa (info.iterations, "double"))
    error ("denoiseTV info, %s: converged is %s, iterations %s", what, class (info.converged), ...
           class (info.iterations));
  endif
endfunction

function display_and_history ()
  % info.history: one row [iterations gap seconds distance] per check, the last
  % the report's; 'Display' prints those rows as they come ('iter'), or a summary.
  stack = reshape (mod ((1:20 * 18 * 2) * 29, 13) / 7, [20 18 2]);
  [y, info] = denoiseTV (stack, 0.2, "Tolerance", 1e-4, "Iterations", 1000);
  interval = core_constant ("tvGapCheckInterval");
  for k = 1:2
    h = info.history{k};
    checks = ceil (info.iterations(k) / interval);
    if (! isequal (size (h), [checks 4]) || ! isequal (h(1:end - 1, 1).', interval * (1:checks - 1)) ...
        || h(end, 1) != info.iterations(k) || h(end, 2) != info.gap(k) || any (diff (h(:, 3)) < 0) ...
        || h(end, 4) != info.distance(k) || any (diff (h(:, 4)) > 0) ...
        || info.time(k) != h(end, 3))
      error ("denoiseTV info.history{%d}: %s", k, mat2str (h, 4));
    endif
  endfor
  [~, once] = denoiseTV (stack, 0.2, "Tolerance", 0, "Iterations", 30);
  if (! isequal (cellfun (@(h) h(:, 1), once.history), [30; 30]))
    error ("denoiseTV info.history, tolerance 0: not one check at the end");
  endif

  % The default stop (a certified RMS distance, checks where TVStopSchedule
  % places them): its history and lines.
  [y, info] = denoiseTV (stack, 0.2);
  for k = 1:2
    h = info.history{k};
    if (size (h, 2) != 4 || any (diff (h(:, 1)) <= 0) || h(end, 1) != info.iterations(k) ...
        || h(end, 4) != info.distance(k) || ! info.converged(k) || any (h(1:end - 1, 4) <= h(end, 4)))
      error ("denoiseTV info.history{%d}, default stop: %s", k, mat2str (h, 4));
    endif
  endfor
  % The summary's seconds are the one figure that differs from run to run.
  untimed = @(line) regexprep (line, '[0-9.]+ s\.$', 'T s.');
  quiet = evalc ("z = denoiseTV (stack, 0.2, 'Display', 'off');");
  iter = evalc ("z = denoiseTV (stack, 0.2, 'Display', 'iter');");
  final = evalc ("z = denoiseTV (stack, 0.2, 'Display', 'final');");
  tvmex_same_bits (z, y, "denoiseTV with 'Display'");
  lines = strsplit (strtrim (iter), "\n");
  rows_ = regexp (iter, '\n +(\d+) +(\d+) +(\S+) +(\S+) +(\S+)', "tokens");
  printed = cellfun (@(t) str2double (t([1:3 5])), rows_, "UniformOutput", false);
  printed = vertcat (printed{:});
  expected = [ones(size (info.history{1}, 1), 1) info.history{1}(:, [1 2 4]);
              2 * ones(size (info.history{2}, 1), 1) info.history{2}(:, [1 2 4])];
  if (! isempty (quiet) || isempty (printed) || ! isequal (printed(:, 1:2), expected(:, 1:2)) ...
      || any (abs (printed(:, 3:4) - expected(:, 3:4)) > 1e-4 * expected(:, 3:4)) ...
      || isempty (strfind (lines{end}, "2 of 2 converged")) || numel (strsplit (strtrim (final), "\n")) != 1 ...
      || ! strcmp (untimed (strtrim (final)), untimed (lines{end})))
    error ("denoiseTV 'Display': off printed [%s]; iter printed\n%s\nfinal printed\n%s", quiet, iter, final);
  endif
endfunction

function classes_in_and_out ()
  x = reshape (mod ((1:8 * 6) * 13, 17), 8, 6);
  reference = denoiseTV (x / 16, double (single (0.1)), "Iterations", 30);
  % single in, single out: computed in single, close to the double result; with
  % 'Precision' 'double' computed in double and rounded once.
  y = denoiseTV (single (x / 16), single (0.1), "Iterations", 30);
  if (! isa (y, "single") || isequal (y, single (reference)) ...
      || max (abs (double (y(:)) - reference(:))) > 1e-5)
    error ("denoiseTV of a single image: %s, not its own close single result", class (y));
  endif
  y = denoiseTV (single (x / 16), single (0.1), "Iterations", 30, "Precision", "double");
  if (! isa (y, "single") || ! isequal (y, single (reference)))
    error ("denoiseTV of a single image in double: %s, not the rounded double result", class (y));
  endif
  % Integers in, the same class out: the double result rounded and saturated;
  % logical in, double out; an integer lambda is its value.
  cases = {"uint8", uint8(x); "int16", int16(x - 8); "logical", x > 8; "uint16 lambda", x};
  for k = 1:rows (cases)
    [name, value] = cases{k, :};
    lambda = 0.6;
    if (strcmp (name, "uint16 lambda"))
      lambda = uint16 (2);
    endif
    given = denoiseTV (value, lambda, "Iterations", 30);
    computed = denoiseTV (double (value), double (lambda), "Iterations", 30);
    if (isinteger (value))
      if (! strcmp (class (given), class (value)) || ! isequal (given, cast (computed, class (value))))
        error ("denoiseTV of %s: a %s result, not the rounded double one", name, class (given));
      endif
    else
      tvmex_same_bits (given, computed, ["denoiseTV of " name]);
    endif
  endfor
  if (! isequal (class (denoiseTV (uint16 (x), 1)), "uint16") ...
      || ! isequal (denoiseTV (uint8 (x), 1, "LowerBound", 300), uint8 (255 * ones (size (x)))))
    error ("denoiseTV of integers: not of their class, or not saturated");
  endif
  % A lambda below half a step of an integer image (e.g. one meant for 0..1)
  % warns, with an identifier; one in grey levels does not.
  state = warning ("error", "denoiseTV:lambdaBelowIntegerStep");
  restore = onCleanup (@() warning (state));
  raised = {};
  for lambda_x = {{0.08, uint8(x * 8)}, {20, uint8(x * 8)}, {0.08, x * 8}, {0.4, int16(x)}}
    [lambda, value] = lambda_x{1}{:};
    try
      denoiseTV (value, lambda);
      raised{end + 1} = "";
    catch err
      raised{end + 1} = err.identifier;
    end_try_catch
  endfor
  id = "denoiseTV:lambdaBelowIntegerStep";
  if (! isequal (raised, {id, "", "", id}))
    error ("denoiseTV lambda warning: for uint8 0.08, uint8 20, double 0.08, int16 0.4: [%s]", ...
           strjoin (raised, "] ["));
  endif
endfunction

function option_spelling ()
  x = reshape (mod ((1:5 * 7) * 11, 9), 5, 7) / 9;
  full = denoiseTV (x, 0.2, "Iterations", 25, "Tolerance", 0, "LowerBound", 0.1, ...
                    "Boundary", "zero", "Coupling", "slices");
  spellings = {
    "lower case names and values", {"iterations", 25, "tolerance", 0, "lowerbound", 0.1, "boundary", "zero"}
    "upper case, unique prefixes", {"IT", 25, "TOL", 0, "LOW", 0.1, "BOUND", "Z", "COUP", "S"}
    "a later pair overrides",      {"Iterations", 3, "Boundary", "replicate", "Iterations", 25, ...
                                    "Tolerance", 0, "LowerBound", 0.1, "Boundary", "zero"}
  };
  for k = 1:rows (spellings)
    [name, options] = spellings{k, :};
    tvmex_same_bits (denoiseTV (x, 0.2, options{:}), full, ["denoiseTV options, " name]);
  endfor
  % The defaults: 'replicate', no bound, 'slices', the core's iteration cap,
  % and the stop at a certified RMS distance of the front end's share of the
  % range of x (no relative gap); 'Tolerance' alone is the relative gap's stop.
  share = str2double (regexp (fileread (which ("denoiseTV")), "RMS_SHARE = ([^;]+);", "tokens", "once"){1});
  tvmex_same_bits (denoiseTV (x - 1, 0.2), ...
                   denoiseTV (x - 1, 0.2, "Boundary", "replicate", "LowerBound", -Inf, ...
                              "Coupling", "slices", "Iterations", core_constant ("tvDefaultIterations"), ...
                              "RMSTolerance", share * (max (x(:)) - min (x(:)))), ...
                   "denoiseTV defaults");
  tvmex_same_bits (denoiseTV (x - 1, 0.2, "Tolerance", core_constant ("tvDefaultTolerance")), ...
                   denoiseTV (x - 1, 0.2, "Tolerance", core_constant ("tvDefaultTolerance"), ...
                              "RMSTolerance", 0), ...
                   "denoiseTV, 'Tolerance' alone");
  [~, info] = denoiseTV (x, 0.2, "Tolerance", 0);
  if (info.iterations != core_constant ("tvDefaultIterations"))
    error ("denoiseTV: without a tolerance the default run made %d iterations", info.iterations);
  endif
endfunction

function certificate_at_every_scale ()
  % denoiseTV (s*x, s*lambda) stops as denoiseTV (x, lambda) does, with its gap,
  % for s from 1e-300 to 1e300 (before: gap 0, converged after 20 iterations at
  % 1e154, NaN gap and every iteration from 1e156 on); NaN data stop at the first
  % check (after TVStopSchedule's first 10 iterations).
  x = magic (16) / 256;
  for coupling = {"slices", "volume"}
    [~, unit] = denoiseTV (x, 0.1, "Coupling", coupling{1});
    for s = [1e-300 1e-160 2^-600 1e100 1e154 1e156 1e300]
      [y, info] = denoiseTV (s * x, s * 0.1, "Coupling", coupling{1});
      if (info.iterations != unit.iterations || ! info.converged
          || abs (info.gap - unit.gap) > 1e-9 * unit.gap || ! all (isfinite (y(:))))
        error ("denoiseTV at scale %g (%s): %d iterations, gap %g; at scale 1: %d, %g", ...
               s, coupling{1}, info.iterations, info.gap, unit.iterations, unit.gap);
      endif
    endfor
  endfor
  [~, info] = denoiseTV ([1 NaN; 2 3], 0.1);
  if (info.iterations != 10 || info.converged || ! isnan (info.gap) || ! isnan (info.distance))
    error ("denoiseTV of NaN data: %d iterations, gap %g", info.iterations, info.gap);
  endif
endfunction

function value = core_constant (name)
  % A constant of the numerical core, as its header defines it.
  header = fullfile (fileparts (fileparts (fileparts (mfilename ("fullpath")))), "denoiser", "tv_denoise.h");
  found = regexp (fileread (header), ["constexpr \\w+(?:::\\w+)? " name " = ([^;]+);"], "tokens", "once");
  if (isempty (found))
    error ("%s: no constant %s", header, name);
  endif
  value = str2double (found{1});
endfunction
