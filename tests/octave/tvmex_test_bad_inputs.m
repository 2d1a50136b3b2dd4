function tvmex_test_bad_inputs ()
  % Every refusal of both deliverables that an Octave session can provoke, by
  % identifier and message (Octave puts the function's name in front of the
  % message). The size limit and out-of-memory refusals need arrays of 16 GiB
  % and more; the stand-in host's gateway tests cover them.
  four_d = ones (2, 2, 2, 2);
  % The refusal says how to convert where one conversion is obvious; NAME
  % stands for the input's name. im2double is suggested for images only.
  d = " Convert it with double(NAME).";
  not_double = {
    % what the message calls it,  a value of that kind, hint for x, hint for the others
    "an int8 array",              int8(1),        d, d
    "a uint8 array",              uint8(1),       " Convert it with double(x), or im2double(x) to scale 0..255 to 0..1.", d
    "a uint16 array",             uint16([1 2]),  " Convert it with double(x), or im2double(x) to scale 0..65535 to 0..1.", d
    "an int32 array",             int32(1),       d, d
    "a uint64 array",             uint64(1),      d, d
    "a single array",             single(1),      d, d
    "a logical array",            true,           d, d
    "a char array",               "a",            "", ""
    "a cell array",               {1},            "", ""
    "a struct array",             struct("a", 1), "", ""
    "a complex double array",     complex(1, 0),  "", ""
    "a sparse double array",      sparse(1),      " Convert it with full(NAME).", " Convert it with full(NAME)."
    "a sparse logical array",     sparse(true),   " Convert it with double(full(NAME)).", " Convert it with double(full(NAME))."
    "a complex single array",     single(1i),     "", ""
    "a function handle array",    @sin,           "", ""
  };
  m = "must be a full, real double array";
  v = "must be a full, real double array with at least one element";
  rows_ = {
    % name, function, arguments, identifier, message
    "roughness without input", @roughness, {}, "roughness:notEnoughInputs", ...
      "roughness: Expected one input (x); the call gave 0."
    "roughness of a 4-D array", @roughness, {four_d}, "", ...
      "roughness: First input x must be either 2D or 3D."
    "smoothen with 2 inputs", @smoothen, {1, 1}, "smoothen:notEnoughInputs", ...
      "smoothen: Expected at least three inputs (x, lambda and iterations); the call gave 2."
    "smoothen without input", @smoothen, {}, "smoothen:notEnoughInputs", ...
      "smoothen: Expected at least three inputs (x, lambda and iterations); the call gave 0."
    "smoothen of a 4-D array", @smoothen, {four_d, 1, 1}, "", ...
      "smoothen: First input x must be either 2D or 3D."
    "smoothen, empty lambda", @smoothen, {1, [], 1}, "smoothen:lambdaEmpty", ...
      ["smoothen: Second input lambda " v "; it is an empty double array."]
    "smoothen, empty iterations", @smoothen, {1, 1, zeros(0, 3)}, "smoothen:iterationsEmpty", ...
      ["smoothen: Third input iterations " v "; it is an empty double array."]
    "smoothen, empty lowerBound", @smoothen, {1, 1, 1, []}, "smoothen:lowerBoundEmpty", ...
      ["smoothen: Fourth input lowerBound " v "; it is an empty double array."]
  };
  for k = 1:rows (not_double)
    [kind, value, x_hint, hint] = not_double{k, :};
    x_hint = strrep (x_hint, "NAME", "x");
    rows_(end+1, :) = {["roughness, x is " kind], @roughness, {value}, "roughness:xNotRealDouble", ...
                       ["roughness: First input x " m "; it is " kind "." x_hint]};
    rows_(end+1, :) = {["smoothen, x is " kind], @smoothen, {value, 1, 1}, "smoothen:xNotRealDouble", ...
                       ["smoothen: First input x " m "; it is " kind "." x_hint]};
    rows_(end+1, :) = {["smoothen, lambda is " kind], @smoothen, {1, value, 1}, ...
                       "smoothen:lambdaNotRealDouble", ...
                       ["smoothen: Second input lambda " v "; it is " kind "." strrep(hint, "NAME", "lambda")]};
    rows_(end+1, :) = {["smoothen, iterations is " kind], @smoothen, {1, 1, value}, ...
                       "smoothen:iterationsNotRealDouble", ...
                       ["smoothen: Third input iterations " v "; it is " kind "." strrep(hint, "NAME", "iterations")]};
    rows_(end+1, :) = {["smoothen, lowerBound is " kind], @smoothen, {1, 1, 1, value}, ...
                       "smoothen:lowerBoundNotRealDouble", ...
                       ["smoothen: Fourth input lowerBound " v "; it is " kind "." strrep(hint, "NAME", "lowerBound")]};
  endfor
  for k = 1:rows (rows_)
    tvmex_expect_error (rows_{k, :});
  endfor

  % After a refusal the next call works normally.
  tvmex_same_bits (smoothen (1.0, 1, 1), 0.75, "smoothen after refusals");
  tvmex_same_bits (roughness ([1 2 3]), 4.0, "roughness after refusals");
  printf ("bad inputs: %d refusals checked\n", rows (rows_));
endfunction
