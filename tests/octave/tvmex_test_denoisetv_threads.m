function tvmex_test_denoisetv_threads ()
  % denoiseTV with 'Threads' 1, 2, 3, 7 and as many as this process may use:
  % y and every field of info carry the bits of the run on one thread, for
  % shapes with fewer columns or slices than threads, 1xN, Nx1, one slice,
  % NaN and Inf data, both boundaries and both couplings; and a wrong
  % 'Threads' is refused before any work.
  most = nproc ();
  noisy = @(varargin) mod (reshape (1:prod ([varargin{:}]), varargin{:}) * 0.6180339887, 1);
  special = noisy(17, 40);
  special([100 333 600]) = [NaN Inf -Inf];
  cases = {
    % name,                          x,                  options
    "1x1",                            0.7,                {}
    "1xN",                            noisy(1, 41),      {"Boundary", "zero"}
    "Nx1",                            noisy(37, 1),      {}
    "fewer columns than threads",     noisy(23, 5),      {"Tolerance", 0}
    "wide image",                     noisy(20, 130),    {"Boundary", "zero", "LowerBound", 0}
    "NaN and Inf",                    special,            {"Tolerance", 1e-3}
    "one slice",                      noisy(12, 44, 1),  {}
    "small stack",                    noisy(6, 5, 17),   {"Tolerance", 1e-3}
    "small volume",                   noisy(8, 30, 5),   {"Coupling", "volume"}
    % Large enough to be split: one image in bands of columns, slices side by
    % side, a volume over its columns.
    "image in bands",                 noisy(128, 300),   {"Boundary", "zero"}
    "bands with tolerance",           noisy(97, 257),    {"Tolerance", 1e-3}
    "slices side by side",            noisy(64, 64, 9),  {"Tolerance", 1e-3}
    "fewer slices than threads",      noisy(128, 96, 2), {"Boundary", "zero"}
    "volume over columns",            noisy(64, 96, 3),  {"Coupling", "volume"}
  };
  for k = 1:rows (cases)
    [name, x, options] = cases{k, :};
    options = [options, {"Iterations", 27}];
    [alone, aloneInfo] = denoiseTV (x, 0.15, options{:}, "Threads", 1);
    for threads = unique ([2 3 7 most 2 * most + 1])
      [y, info] = denoiseTV (x, 0.15, options{:}, "Threads", threads);
      what = sprintf ("%s, %d threads", name, threads);
      tvmex_same_bits (y, alone, what);
      tvmex_same_bits (info.gap, aloneInfo.gap, [what ", gap"]);
      tvmex_same_bits (info.objective, aloneInfo.objective, [what ", objective"]);
      tvmex_same_bits (info.iterations, aloneInfo.iterations, [what ", iterations"]);
      if (! isequal (info.converged, aloneInfo.converged))
        error ("%s: converged differs", what);
      endif
    endfor
    tvmex_same_bits (denoiseTV (x, 0.15, options{:}), alone, [name ", default threads"]);
  endfor
  for bad = {0, -2, 2.5, NaN, Inf, [2 3], "four", 1i}
    refused = false;
    try
      denoiseTV (ones (3), 0.1, "Threads", bad{1});
    catch err
      refused = strcmp (err.identifier, "denoiseTV:threadsInvalid") && ...
                strncmp (err.message, "denoiseTV: Option 'Threads' must be a whole number from 1 to 2147483647; it is ", 79);
    end_try_catch
    if (! refused)
      error ("'Threads', %s: not refused as denoiseTV:threadsInvalid", disp (bad{1}));
    endif
  endfor
  printf ("denoiseTV: the bits of one thread on 2, 3, 7 and %d threads, %d cases\n", most, rows (cases));
endfunction
