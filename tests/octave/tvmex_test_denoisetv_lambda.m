function tvmex_test_denoisetv_lambda ()
  % denoiseTVLambda: its noise estimate recovers a known sigma on images,
  % colour and volumes, whatever the class and scale; degenerate input gives
  % 0 and denoiseTV(x, 'auto') then returns x; 'auto' is denoiseTV with the
  % suggested lambda, bit for bit; refusals by identifier.
  [columns, lines_] = meshgrid (1:160, 1:128);
  clean = 0.2 + 0.5 * (columns / 160) + 0.3 * ((lines_ - 64) .^ 2 + (columns - 80) .^ 2 < 40 ^ 2);
  randn ("state", 7);
  noise = randn (128, 160, 3);
  cases = {
    % name, x, sigma
    "grey, sigma 0.01", clean + 0.01 * noise(:, :, 1), 0.01
    "grey, sigma 0.05", clean + 0.05 * noise(:, :, 1), 0.05
    "grey, sigma 0.2", clean + 0.2 * noise(:, :, 1), 0.2
    "0..255, sigma 12.75", 255 * (clean + 0.05 * noise(:, :, 1)), 12.75
    "colour, sigma 0.05", repmat(clean, [1 1 3]) + 0.05 * noise, 0.05
    "odd extents", clean(1:127, 1:159) + 0.05 * noise(1:127, 1:159, 1), 0.05
    "a column", clean(:, 40) + 0.05 * noise(:, 1, 2), 0.05
    "a row", clean(64, :) + 0.05 * noise(1, :, 3), 0.05
    "single", single(clean + 0.05 * noise(:, :, 1)), 0.05
  };
  for k = 1:rows (cases)
    [name, x, sigma] = cases{k, :};
    [lambda, estimate, detail] = denoiseTVLambda (x);
    % A column has 64 pairs only (32 one scale coarser): its estimates scatter more.
    tolerance = ifelse_ (isvector (x), [0.25 2], [0.06 1.3]);
    if (abs (estimate / sigma - 1) > tolerance(1) || ! (detail >= 1 && detail < tolerance(2)))
      error ("denoiseTVLambda, %s: sigma %g estimated as %g (detail %g)", name, sigma, estimate, detail);
    endif
    if (! (lambda > 0.3 * estimate && lambda <= 1.08 * estimate))
      error ("denoiseTVLambda, %s: lambda %g for the estimate %g", name, lambda, estimate);
    endif
  endfor

  % A uint8 image gives the estimate of the same values in double.
  x8 = uint8 (round (255 * min (max (clean + 0.05 * noise(:, :, 1), 0), 1)));
  [l8, s8] = denoiseTVLambda (x8);
  [ld, sd] = denoiseTVLambda (double (x8));
  if (! isequal ([l8 s8], [ld sd]) || abs (s8 / 12.75 - 1) > 0.06)
    error ("denoiseTVLambda: uint8 gives %g, its double values %g", s8, sd);
  endif
  % NaN holes are left out; a volume is estimated over all its slices.
  holes = clean + 0.05 * noise(:, :, 1);
  holes(10:30, 20:90) = NaN;
  [~, s] = denoiseTVLambda (holes);
  volume = repmat(clean, [1 1 3]) + 0.05 * noise;
  [lv, sv] = denoiseTVLambda (volume, "Coupling", "volume");
  [ls, ss] = denoiseTVLambda (volume, "coup", "s");
  if (abs (s / 0.05 - 1) > 0.06 || sv != ss || ! (lv < ls))
    error ("denoiseTVLambda: holes %g, volume %g / %g, lambda volume %g slices %g", s, sv, ss, lv, ls);
  endif

  % Nothing measurable: 0, and 'auto' returns x (clamped by the bound).
  flat = {"empty", zeros(0, 3); "1x1", 5; "constant", 0.3 * ones(40, 30, 2); "all NaN", NaN(8);
          "logical", true(16); "mostly flat drawing", [zeros(32, 16) ones(32, 16)]};
  for k = 1:rows (flat)
    [name, x] = flat{k, :};
    [lambda, estimate] = denoiseTVLambda (x);
    if (lambda != 0 || estimate != 0)
      error ("denoiseTVLambda, %s: lambda %g, sigma %g, expected 0", name, lambda, estimate);
    endif
    [y, info] = denoiseTV (x, "auto", "LowerBound", 0.2);
    expected = double (x);
    expected(expected < 0.2) = 0.2;
    if (! isequaln (y, expected) || info.lambda != 0 || any (info.iterations != 0))
      error ("denoiseTV (x, 'auto'), %s: not x clamped by the bound", name);
    endif
  endfor

  % No elements, however many empty slices: at once, with the extension's
  % reports for a given lambda (none per slice, one for a volume).
  for coupling = {"slices", "volume"}
    [~, given] = denoiseTV (zeros (0, 1, 5), 0.1, "Coupling", coupling{1});
    [y, chosen] = denoiseTV (zeros (0, 1, 1e8), "auto", "Coupling", coupling{1});
    fields = {"iterations", "gap", "objective", "converged"};
    if (! isequal (size (y), [0 1 1e8])
        || ! isequal (cellfun (@(f) size (chosen.(f)), fields, "UniformOutput", false),
                      cellfun (@(f) size (given.(f)), fields, "UniformOutput", false)))
      error ("denoiseTV (zeros (0, 1, 1e8), 'auto'), %s: not the reports of a given lambda", coupling{1});
    endif
  endfor

  % 'auto' is the suggested lambda, bit for bit, and says which it took.
  x = repmat (clean, [1 1 2]) + 0.05 * noise(:, :, 1:2);
  for coupling = {"slices", "volume"}
    [y, info] = denoiseTV (x, "AUTO", "Coupling", coupling{1}, "Iterations", 60);
    lambda = denoiseTVLambda (x, "Coupling", coupling{1});
    tvmex_same_bits (y, denoiseTV (x, lambda, "Coupling", coupling{1}, "Iterations", 60), ...
                     ["denoiseTV 'auto', " coupling{1}]);
    tvmex_same_bits (info.lambda, lambda, ["info.lambda, " coupling{1}]);
  endfor
  [~, info] = denoiseTV (x, 0.125);
  tvmex_same_bits (info.lambda, 0.125, "info.lambda of a given lambda");

  refusals = {
    "complex", {1i * ones(4)}, "denoiseTVLambda:xInvalid"
    "4-D", {ones(2, 2, 2, 2)}, "denoiseTVLambda:xInvalid"
    "cell", {{1}}, "denoiseTVLambda:xInvalid"
    "no input", {}, "denoiseTVLambda:xInvalid"
    "coupling unknown", {ones(4), "Coupling", "stack"}, "denoiseTVLambda:couplingInvalid"
    "option unknown", {ones(4), "Boundary", "zero"}, "denoiseTVLambda:unknownOption"
    "option without value", {ones(4), "Coupling"}, "denoiseTVLambda:unknownOption"
  };
  for k = 1:rows (refusals)
    [name, args, identifier] = refusals{k, :};
    try
      denoiseTVLambda (args{:});
      error ("denoiseTVLambda, %s: not refused", name);
    catch err
      if (! strcmp (err.identifier, identifier))
        error ("denoiseTVLambda, %s: raised [%s] %s", name, err.identifier, err.message);
      endif
    end_try_catch
  endfor
  printf ("denoiseTVLambda: %d estimates, %d degenerate inputs, 'auto' and %d refusals checked\n", ...
          rows (cases), rows (flat), rows (refusals));
endfunction

function value = ifelse_ (condition, yes, no)
  if (condition)
    value = yes;
  else
    value = no;
  endif
endfunction
