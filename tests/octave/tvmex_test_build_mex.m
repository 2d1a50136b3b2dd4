function tvmex_test_build_mex (matlab_dir, cmake_dir, out_dir)
  % The user's own build path: matlab/build_mex.m run in GNU Octave builds
  % every extension into OUT_DIR with Octave's mex command (denoiseTV's in
  % private/, beside its front end), and they give the same bits as the CMake
  % builds in CMAKE_DIR on calls that reach every kernel path (vector loops and
  % tails, stacks, bounds, NaN) and the same refusals.
  if (exist (out_dir, "dir"))
    confirm_recursive_rmdir (false, "local");
    rmdir (out_dir, "s");
  endif
  addpath (matlab_dir);
  build_mex (out_dir);
  rmpath (matlab_dir);
  for d = tvmex_deliverables ().'
    files = [{[d.name ".mex"]}, strcat(d.functions, ".m")];
    if (d.private)
      files{1} = fullfile ("private", files{1});
    endif
    for file = files
      if (! exist (fullfile (out_dir, file{1}), "file"))
        error ("build_mex: %s missing in %s", file{1}, out_dir);
      endif
    endfor
  endfor

  noise = @(m, n, p, seed) mod ((1:m * n * p)' * seed, 997) / 997;
  x1 = reshape (noise (37, 23, 1, 31), 37, 23);
  x2 = reshape (noise (64, 64, 2, 17), 64, 64, 2);
  x3 = reshape (noise (5, 300, 1, 7), 5, 300) - 0.5;
  x4 = x1;
  x4(9, 9) = NaN;
  calls = {
    % function, arguments
    "smoothen",  {x1, 0.1, 50}
    "smoothen",  {x2, 0.05, 7, -Inf}
    "smoothen",  {x3, 0.2, 13, -0.25}
    "smoothen",  {x4, 0.1, 6}
    "smoothen",  {1.0, 1, 2}
    "roughness", {x1}
    "roughness", {x2}
    "roughness", {x3}
    "roughness", {x4}
    "smoothen",  {single(x1), 0.1, 1}
    "roughness", {}
    "denoiseTV", {x1, 0.1}
    "denoiseTV", {x2, 0.05, "Iterations", 9}
  };
  built = run_calls (out_dir, calls);
  reference = run_calls (cmake_dir, calls);
  for k = 1:rows (calls)
    what = sprintf ("call %d (%s)", k, calls{k, 1});
    if (! strcmp (built{k, 2}, reference{k, 2}))
      error ("%s: error '%s' from build_mex, '%s' from CMake", what, built{k, 2}, reference{k, 2});
    endif
    tvmex_same_bits (built{k, 1}, reference{k, 1}, what);
  endfor
  printf ("build_mex: every extension built in Octave; %d calls give the CMake builds' bits and errors\n",
          rows (calls));
endfunction

function results = run_calls (folder, calls)
  % Each result and error message of CALLS with the extensions of FOLDER.
  deliverables = tvmex_deliverables ();
  functions = [deliverables.functions];
  names = unique ([functions, {deliverables.name}]);
  addpath (folder);
  unwind_protect
    for name = functions
      clear (name{1});
      if (! strcmp (fileparts (which (name{1})), folder))
        error ("%s resolves to %s, not to %s", name{1}, which (name{1}), folder);
      endif
    endfor
    results = cell (rows (calls), 2);
    for k = 1:rows (calls)
      try
        results{k, 1} = feval (calls{k, 1}, calls{k, 2}{:});
        results{k, 2} = "";
      catch failure
        results{k, 1} = [];
        results{k, 2} = [failure.identifier " " failure.message];
      end_try_catch
    endfor
  unwind_protect_cleanup
    rmpath (folder);
    clear (names{:});
  end_unwind_protect
endfunction
