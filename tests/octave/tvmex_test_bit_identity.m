function tvmex_test_bit_identity (mexrun, mexa64_dir, work_dir)
  % Octave's builds of the deliverables against the stand-in host's Linux
  % builds (run by MEXRUN on files in WORK_DIR): the same random, NaN/Inf and
  % -0.0 data must give the same bits, NaN payloads and signed zeros included.
  % denoiseTV is called through its front end, its extension by mexrun with
  % the inputs the front end passes it.
  % Octave runs the extension inside its own process, with its own arrays and
  % its own floating-point environment; none of that may change a bit.
  rand ("state", 20181);
  noisy = rand (45, 38);
  stack = 4 * rand (19, 23, 3) - 1;
  specials = 2 * rand (13, 11, 2) - 1;
  specials([3 17 40 77 101 150 201 260]) = [NaN Inf -Inf -0 0 1e300 -1e300 5e-324];
  zeros_ = [-0 0 -0; 0 -0 -1];
  weights = 0.2 * rand (45, 38);
  stack_weights = 0.5 * (stack > 0);
  colour = rand (17, 14, 3);
  colour_stack = rand (9, 8, 2, 3);
  pixel_weights = 0.1 + 0.3 * rand (17, 14);
  stack_pixel_weights = repmat (0.05 + 0.2 * rand (9, 8, 2), [1 1 1 3]);
  cases = {
    % name,                         deliverable,  inputs
    "smoothen, random 2-D",          "smoothen",   {noisy, 0.08, 40}
    "smoothen, 3-D with bound",      "smoothen",   {stack, 0.4, 25, 0.25}
    "smoothen, specials, no bound",  "smoothen",   {specials, 0.2, 12, -Inf}
    "smoothen, signed zeros",        "smoothen",   {zeros_, 1, 3}
    "smoothen, lambda 0",            "smoothen",   {noisy(1:4, 1:3), 0, 1}
    "roughness, random 2-D",         "roughness",  {noisy}
    "roughness, random 3-D",         "roughness",  {stack}
    "roughness, specials",           "roughness",  {specials}
    "roughness, signed zeros",       "roughness",  {zeros_}
    % x, lambda, iterations, tolerance, lowerBound, boundary (1 replicate), coupling (1 volume)
    "denoiseTV, replicate 2-D",      "private/denoiseTVNative", {noisy, 0.08, 40, 0, -Inf, 1, 0}
    "denoiseTV, volume with bound",  "private/denoiseTVNative", {stack, 0.4, 25, 0, 0.25, 0, 1}
    "denoiseTV, specials, tolerance", "private/denoiseTVNative", {specials, 0.2, 300, 1e-3, -Inf, 1, 0}
    % single: computed in single, slices and volume
    "denoiseTV, single 2-D",         "private/denoiseTVNative", {single(noisy), 0.08, 40, 0, -Inf, 1, 0}
    "denoiseTV, single slices, bound, tolerance", "private/denoiseTVNative", {single(stack), 0.4, 300, 1e-3, 0.25, 0, 0}
    "denoiseTV, single specials",    "private/denoiseTVNative", {single(specials), 0.2, 12, 0, -Inf, 1, 0}
    "denoiseTV, single volume",      "private/denoiseTVNative", {single(stack), 0.4, 25, 0, 0.25, 0, 1}
    "denoiseTV, single volume, tolerance", "private/denoiseTVNative", {single(stack), 0.2, 300, 1e-3, -Inf, 1, 1}
    % ... threads, display, precision, rmsTolerance, spacing: a lambda per element and the grid's spacing
    "denoiseTV, weights, spacing",   "private/denoiseTVNative", {noisy, weights, 40, 0, -Inf, 1, 0, 0, 0, 0, 0, [0.5 2]}
    "denoiseTV, weighted volume",    "private/denoiseTVNative", {stack, stack_weights, 25, 1e-3, 0, 0, 1, 0, 0, 0, 0, [1 1 3]}
    % coupling 2 (channels): a lambda per pixel, or of the size of x repeated in every channel
    "denoiseTV, weighted spaced colour", "private/denoiseTVNative", {colour, pixel_weights, 30, 0, -Inf, 1, 2, 0, 0, 0, 0, [2 0.5]}
    "denoiseTV, colour stack, repeated weights", "private/denoiseTVNative", {colour_stack, stack_pixel_weights, 200, 1e-3, 0, 0, 2, 0, 0, 0, 0, 1.5}
  };
  for k = 1:rows (cases)
    [name, deliverable, inputs] = cases{k, :};
    files = "";
    for j = 1:numel (inputs)
      file = fullfile (work_dir, sprintf ("case%d_in%d.tvmx", k, j));
      tvmex_write_array (file, inputs{j});
      files = [files " \"" file "\""];
    endfor
    out = fullfile (work_dir, sprintf ("case%d_out.tvmx", k));
    command = sprintf ("\"%s\" -o \"%s\" \"%s\"%s", mexrun, out,
                       fullfile (mexa64_dir, [deliverable ".mexa64"]), files);
    [status, text] = system (command);
    if (status != 0)
      error ("%s: mexrun failed (%d): %s", name, status, text);
    endif
    expected = tvmex_read_array (out);
    if (strcmp (deliverable, "private/denoiseTVNative"))
      boundaries = {"zero", "replicate"};
      couplings = {"slices", "volume", "channels"};
      spacing = {};
      if (numel (inputs) >= 12)
        spacing = {"Spacing", inputs{12}};
      endif
      actual = denoiseTV (inputs{1:2}, "Iterations", inputs{3}, "Tolerance", inputs{4},
                          "LowerBound", inputs{5}, "Boundary", boundaries{inputs{6} + 1},
                          "Coupling", couplings{inputs{7} + 1}, spacing{:});
    else
      actual = feval (deliverable, inputs{:});
    endif
    tvmex_same_bits (actual, expected, ["bit identity, " name]);
  endfor
  printf ("bit identity with the stand-in host: %d cases passed\n", rows (cases));
endfunction
