function tvmex_test_denoisetv_state ()
  % denoiseTV's third output and 'State' / 'WarmStart' as an Octave user calls
  % them: a run in pieces gives the bits of one run (both couplings, both
  % boundaries, 1 and all threads, with a tolerance when the pieces end on
  % checks); a warm start keeps the dual field and starts the momentum and the
  % count again; [] is the cold start; and a state that does not belong to
  % the call is refused by identifier and message, before any work.
  pieces_give_one_run ();
  pieces_with_a_tolerance ();
  warm_start_resets ();
  refusals ();
  printf ("denoiseTV state: pieces, tolerance, warm start and refusals checked\n");
endfunction

function x = noisy (varargin)
  x = mod (reshape (1:prod ([varargin{:}]), varargin{:}) * 0.6180339887, 1);
endfunction

function same_state (a, b, what)
  for field = {"dual", "extrapolated", "momentum", "iterations", "gap"}
    tvmex_same_bits (a.(field{1}), b.(field{1}), [what ", state." field{1}]);
  endfor
  if (! isequal (a.size, b.size) || ! strcmp (a.coupling, b.coupling) || ! strcmp (a.boundary, b.boundary))
    error ("%s: the states belong to different calls", what);
  endif
endfunction

function pieces_give_one_run ()
  cases = {
    % name,               x,                  options
    "image, replicate",    noisy(23, 31),     {}
    "stack, zero, bound",  noisy(9, 8, 4),    {"Boundary", "zero", "LowerBound", 0.2}
    "volume, replicate",   noisy(12, 10, 3),  {"Coupling", "volume"}
    "volume, zero",        noisy(7, 9, 2),    {"Coupling", "volume", "Boundary", "zero"}
    "image in bands",      noisy(128, 300),   {}
  };
  for k = 1:rows (cases)
    [name, x, options] = cases{k, :};
    o = [options, {"Tolerance", 0, "RMSTolerance", 0}];
    [whole, ~, s] = denoiseTV (x, 0.15, o{:}, "Iterations", 31, "Threads", 1);
    for threads = [1 nproc()]
      [~, ~, s1] = denoiseTV (x, 0.15, o{:}, "Iterations", 10, "Threads", threads);
      [~, info2, s2] = denoiseTV (x, 0.15, o{:}, "Iterations", 6, "Threads", threads, "State", s1);
      [y3, ~, s3] = denoiseTV (x, 0.15, o{:}, "Iterations", 15, "Threads", threads, "State", s2);
      what = sprintf ("%s, 10 + 6 + 15 on %d threads", name, threads);
      tvmex_same_bits (y3, whole, what);
      same_state (s3, s, what);
      if (any (info2.iterations != 6) || any (s3.iterations != 31))
        error ("%s: info counts the call's iterations, the state all of them", what);
      endif
    endfor
    % 0 more iterations: the estimate of the state, as the call that made it.
    tvmex_same_bits (denoiseTV (x, 0.15, o{:}, "Iterations", 0, "State", s), whole, [name ", 0 more"]);
  endfor
endfunction

function pieces_with_a_tolerance ()
  % 40 then 160 stop every slice where one run of 200 stops it; slices that
  % converged in the first piece run no more.
  x = noisy (16, 15, 6);
  gap = {"Tolerance", 2e-3, "RMSTolerance", 0};
  [whole, one] = denoiseTV (x, 0.1, "Iterations", 200, gap{:});
  [~, first, s] = denoiseTV (x, 0.1, "Iterations", 40, gap{:});
  [y, second] = denoiseTV (x, 0.1, "Iterations", 160, gap{:}, "State", s);
  tvmex_same_bits (y, whole, "tolerance in pieces");
  if (! isequal (first.iterations + second.iterations, one.iterations) || ! isequal (second.gap, one.gap))
    error ("tolerance in pieces: counts or gaps differ from one run");
  endif
  if (! any (first.converged) || ! all (second.iterations(first.converged) == 0))
    error ("tolerance in pieces: a slice that had converged ran again (or none converged)");
  endif
endfunction

function warm_start_resets ()
  x = noisy (20, 18, 2);
  [~, ~, s] = denoiseTV (x, 0.2, "Iterations", 30, "Tolerance", 0, "RMSTolerance", 0);
  z = x + 0.05 * noisy (20, 18, 2) .^ 2;
  % A warm start is the state with the momentum, the count and the gap reset
  % and the next iteration starting from the projected field.
  reset = s;
  reset.extrapolated = s.dual;
  reset.momentum(:) = 1;
  reset.iterations(:) = 0;
  reset.gap(:) = Inf;
  [yw, ~, sw] = denoiseTV (z, 0.25, "Iterations", 7, "Tolerance", 0, "RMSTolerance", 0, "WarmStart", s);
  [yr, ~, sr] = denoiseTV (z, 0.25, "Iterations", 7, "Tolerance", 0, "RMSTolerance", 0, "State", reset);
  tvmex_same_bits (yw, yr, "warm start");
  same_state (sw, sr, "warm start");
  if (any (sw.iterations != 7))
    error ("warm start: the count did not start again");
  endif
  % [] is the cold start, for 'State' and 'WarmStart' alike.
  [cold, ~, sc] = denoiseTV (z, 0.25, "Iterations", 7, "Tolerance", 0, "RMSTolerance", 0);
  for option = {"State", "WarmStart"}
    [y0, ~, s0] = denoiseTV (z, 0.25, "Iterations", 7, "Tolerance", 0, "RMSTolerance", 0, option{1}, []);
    tvmex_same_bits (y0, cold, [option{1} " []"]);
    same_state (s0, sc, [option{1} " []"]);
  endfor
  % The warm start leaves the dual where it was: closer to z's than a cold one.
  [~, ~, target] = denoiseTV (z, 0.25, "Iterations", 2000, "Tolerance", 0, "RMSTolerance", 0);
  far = @(t) norm (t.dual(:) - target.dual(:));
  if (! (far (sw) < far (sc)))
    error ("warm start: no closer to the solution's dual than a cold start");
  endif
endfunction

function refusals ()
  % A single x computed in double carries the double run's state; in single, none.
  xs = single (noisy (7, 6, 2));
  [~, ~, sd] = denoiseTV (double (xs), 0.1, "Iterations", 5, "Tolerance", 0, "RMSTolerance", 0);
  [~, ~, ss] = denoiseTV (xs, 0.1, "Iterations", 5, "Tolerance", 0, "RMSTolerance", 0, "Precision", "double");
  same_state (ss, sd, "single x in double");
  tvmex_expect_error ("single x in single", @denoiseTV, {xs, 0.1, "WarmStart", sd}, ...
                      "denoiseTV:stateInvalid", ["denoiseTV: A single x computed in single carries no state: " ...
                      "compute it in double (precision 1, 'Precision','double') to take or hand back one."]);
  x = noisy (6, 5, 2);
  [~, ~, s] = denoiseTV (x, 0.1, "Iterations", 5);
  [~, ~, v] = denoiseTV (x, 0.1, "Iterations", 5, "Coupling", "volume");
  shorter = s;
  shorter.dual = s.dual(:, :, :, 1);
  low = s;
  low.momentum(2) = 0.5;
  cases = {
    % name,                  x,             options,                                   identifier,        message
    "another size",          x(:, :, 1),    {"State", s},                              "stateMismatch",   "Option 'State' holds the state of a 6x5x2 double stack ('slices', 'replicate'); x is 6x5x1."
    "another coupling",      x,             {"WarmStart", v},                          "stateMismatch",   "Option 'WarmStart' holds the state of a 6x5x2 double stack ('volume', 'replicate'); this call's 'Coupling' is 'slices'."
    "another boundary",      x,             {"State", s, "Boundary", "zero"},          "stateMismatch",   "Option 'State' holds the state of a 6x5x2 double stack ('slices', 'replicate'); this call's 'Boundary' is 'zero'."
    "not a state",           x,             {"State", 1},                              "stateInvalid",    "Option 'State' must be the third output of denoiseTV (a struct with fields size, class, coupling, boundary, dual, extrapolated, momentum, iterations, gap); it is 1."
    "a field too short",     x,             {"State", shorter},                        "stateInvalid",    "Option 'State': field dual must be a real double array of size 6x5x2x2; it is a double array of size 6x5x2."
    "momentum below 1",      x,             {"State", low},                            "stateInvalid",    "Option 'State': the momentum must be finite and >= 1 and the iterations whole numbers >= 0."
    "both",                  x,             {"State", s, "WarmStart", s},              "stateInvalid",    "Give one of 'State' (go on) and 'WarmStart' (a new problem), not both."
  };
  for k = 1:rows (cases)
    [name, input, options, identifier, message] = cases{k, :};
    tvmex_expect_error (name, @denoiseTV, [{input, 0.1}, options], ["denoiseTV:" identifier], ...
                        ["denoiseTV: " message]);
  endfor
endfunction
