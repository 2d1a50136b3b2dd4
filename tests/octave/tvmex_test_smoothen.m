function tvmex_test_smoothen ()
  % smoothen called the way an Octave user calls it: the slice denoiser's
  % figures, the bound, the truncation of the iteration count, empty stacks,
  % 2-D and 3-D inputs. Every result is compared bit for bit.
  ones33 = ones (3);
  corner = [1.0 1.0 0.9; 1.0 1.0 0.9; 0.9 0.9 0.8585786437626906];
  cases = {
    % name,                          arguments,                  expected
    "1x1, 0 iterations",              {1.0, 1, 0},                 1.0
    "1x1, 1 iteration",               {1.0, 1, 1},                 0.75
    "1x1, 2 iterations",              {1.0, 1, 2},                 0.5096712140390023
    "3x3 ones, lambda 0.1",           {ones33, 0.1, 1},            corner
    "2x1 column",                     {[1.0; 3.0], 1, 1},          [1.125; 2.0]
    "1x2 row",                        {[1.0 3.0], 1, 1},           [1.125 2.0]
    "bound 0 by default",             {-2.0, 1, 3},                0.0
    "bound 0.5, 0 iterations",        {0.2, 1, 0, 0.5},            0.5
    "-0 stays -0 under bound 0",      {[-0 0 -1], 1, 0},           [-0 0 0]
    "-Inf bound: no constraint",      {[-2 -1], 1, 0, -Inf},       [-2 -1]
    "iterations 2.9 runs 2",          {1.0, 1, 2.9},               0.5096712140390023
    "iterations -0.5 runs 0",         {1.0, 1, -0.5},              1.0
    "iterations NaN runs 0",          {1.0, 1, NaN},               1.0
    "iterations 1e10 runs 0",         {1.0, 1, 1e10},              1.0
    "iterations -1e10 runs 0",        {1.0, 1, -1e10},             1.0
    "only first elements are read",   {1.0, [1 5], [2 7], [0 9]},  0.5096712140390023
    "inputs after the fourth ignored", {1.0, 1, 2, 0, "x", {}},    0.5096712140390023
    "Mx0 image",                      {zeros(3, 0), 1, 5},         zeros(3, 0)
    "MxNx0 stack",                    {zeros(2, 3, 0), 1, 5},      zeros(2, 3, 0)
  };
  for k = 1:rows (cases)
    [name, args, expected] = cases{k, :};
    tvmex_same_bits (smoothen (args{:}), expected, ["smoothen, " name]);
  endfor

  % lambda = 0 makes every element NaN.
  y = smoothen (rand (4, 3), 0, 1);
  if (! isequal (size (y), [4 3]) || ! all (isnan (y(:))))
    error ("smoothen, lambda 0: expected a 4x3 array of NaN");
  endif

  % With the default bound no element is below 0, NaN passes through.
  x = [0.3 -0.2 NaN; -1 2 0.1];
  y = smoothen (x, 0.5, 20);
  if (! isnan (y(1, 3)) || any (y(! isnan (y)) < 0))
    error ("smoothen, default bound: an element below 0 or NaN lost");
  endif

  % A 3-D stack: a 3-D output whose slices are each denoised on their own.
  stack = reshape (mod ((1:3 * 4 * 5) * 29, 13) / 7, [3 4 5]);
  y = smoothen (stack, 0.3, 15, -Inf);
  if (ndims (y) != 3)
    error ("smoothen, 3-D stack: output has %d dimensions", ndims (y));
  endif
  for k = 1:5
    tvmex_same_bits (y(:, :, k), smoothen (stack(:, :, k), 0.3, 15, -Inf),
                     sprintf ("smoothen, slice %d of a 3-D stack alone", k));
  endfor

  % Without an output argument the result still arrives, in ans.
  smoothen (1.0, 1, 1);
  tvmex_same_bits (ans, 0.75, "smoothen, nargout 0 sets ans");
  printf ("smoothen: %d table rows and 5 further checks passed\n", rows (cases));
endfunction
