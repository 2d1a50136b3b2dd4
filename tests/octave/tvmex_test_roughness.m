function tvmex_test_roughness ()
  % roughness called the way an Octave user calls it: the measure's figures,
  % empty and 1x1 inputs, non-finite data, 2-D and 3-D stacks. Every result is
  % compared bit for bit.
  impulse = zeros (3);
  impulse(2, 2) = 1;
  x22 = [1 2; 3 4];
  cases = {
    % name,                       x,                       expected
    "2x2: four lengths sqrt(5)",   x22,                     8.94427190999916
    "two slices: one running sum", cat(3, x22, x22),       17.88854381999832
    "1x3 row",                     [1 2 3],                 4.0
    "3x1 column",                  [1; 2; 3],               4.0
    "3x3 impulse: isotropic",      impulse,                 3.414213562373095
    "constant stack",              repmat(7.5, [4 5 3]),   0.0
    "1x1 finite",                  -3.25,                   0.0
    "0x0",                         [],                      0.0
    "3x0",                         zeros(3, 0),            0.0
    "0x4",                         zeros(0, 4),            0.0
    "2x3x0",                       zeros(2, 3, 0),         0.0
    "NaN element",                 [1 NaN; 3 4],            NaN
    "+Inf element, not +Inf",      [1 2; Inf 4],            NaN
    "1x1 +Inf: -Inf + Inf",        Inf,                     NaN
    "-Inf in a 3-D stack",         cat(3, x22, [0 -Inf; 0 0]), NaN
    "huge finite differences",     [1e200 -1e200; 3 4],     Inf
  };
  for k = 1:rows (cases)
    [name, x, expected] = cases{k, :};
    r = roughness (x);
    if (isnan (expected) && isequal (size (r), [1 1]) && isnan (r))
      continue;  % which NaN: checked below
    endif
    tvmex_same_bits (r, expected, ["roughness, " name]);
  endfor

  % The NaN is the processor's default NaN, as this machine's own arithmetic
  % makes it from -Inf + Inf.
  tvmex_same_bits (roughness (Inf), -Inf + Inf, "roughness, NaN bits of 1x1 +Inf");

  % Inputs after the first change nothing.
  tvmex_same_bits (roughness (x22, "ignored", {}), 8.94427190999916, "roughness, extra inputs");

  % Without an output argument the result still arrives, in ans.
  roughness (x22);
  tvmex_same_bits (ans, 8.94427190999916, "roughness, nargout 0 sets ans");

  % A 3-D stack is the sum over its slices, in slice order.
  stack = reshape (mod ((1:60) * 37, 11) / 3, [4 5 3]);
  running = 0;
  for k = 1:3
    running = running + roughness (stack(:, :, k));
  endfor
  r = roughness (stack);
  if (abs (r - running) > 1e-12 * running)
    error ("roughness, 3-D stack: %.17g, slices add up to %.17g", r, running);
  endif
  printf ("roughness: %d table rows and 4 further checks passed\n", rows (cases));
endfunction
