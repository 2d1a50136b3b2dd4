function tvmex_test_help ()
  % `help roughness` and `help smoothen` print the help files that sit beside
  % the extensions, while calls still reach the extensions themselves;
  % `help denoiseTV` prints its front end's help, with the core's defaults.
  header = fileread (fullfile (fileparts (fileparts (fileparts (mfilename ("fullpath")))), ...
                               "denoiser", "tv_denoise.h"));
  constant = @(name) regexp (header, ["constexpr \\w+(?:::\\w+)? " name " = ([^;]+);"], "tokens", "once"){1};
  expected = {
    % function,    lines the help must show
    "roughness",   {"ROUGHNESS  Isotropic total variation", "R = ROUGHNESS(X)", ...
                    "roughness:xNotRealDouble", "See also SMOOTHEN."}
    "smoothen",    {"SMOOTHEN  Total-variation denoising", "Y = SMOOTHEN(X, LAMBDA, ITERATIONS, LOWERBOUND)", ...
                    "48*M*N*P bytes", "smoothen:lambdaEmpty", "See also ROUGHNESS, DENOISETV", ...
                    "volumes or a stopping rule, see DENOISETV."}
    "denoiseTV",   {"DENOISETV  Total-variation denoising with options", "[Y, INFO] = DENOISETV(...)", ...
                    ["(default " constant("tvDefaultIterations") ")"], ...
                    "(default none: the", [constant("tvDefaultTolerance") " was its default"], ...
                    ["every " constant("tvGapCheckInterval") " iterations"], ...
                    "denoiseTV:toleranceInvalid", "See also DENOISETVLAMBDA, SMOOTHEN, ROUGHNESS."}
    "denoiseTVLambda", {"DENOISETVLAMBDA  Suggest DENOISETV's LAMBDA", "[LAMBDA, SIGMA, DETAIL] = DENOISETVLAMBDA(...)", ...
                    "denoiseTVLambda:xInvalid", "See also DENOISETV."}
  };
  for k = 1:rows (expected)
    [name, lines] = expected{k, :};
    text = evalc (sprintf ("help %s", name));
    for j = 1:numel (lines)
      if (isempty (strfind (text, lines{j})))
        error ("help %s does not show '%s'; it printed:\n%s", name, lines{j}, text);
      endif
    endfor
    [~, ~, extension] = fileparts (which (name));
    if (! strcmp (extension, ifelse_ (strncmp (name, "denoiseTV", 9), ".m", ".mex")))
      error ("%s resolves to a %s file", name, extension);
    endif
  endfor
  printf ("help: every help text shown; roughness and smoothen reach the extensions\n");
endfunction

function value = ifelse_ (condition, yes, no)
  if (condition)
    value = yes;
  else
    value = no;
  endif
endfunction
