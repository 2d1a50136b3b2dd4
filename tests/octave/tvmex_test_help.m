function tvmex_test_help ()
  % `help roughness` and `help smoothen` print the help files that sit beside
  % the extensions, while calls still reach the extensions themselves.
  expected = {
    % function,    lines the help must show
    "roughness",   {"ROUGHNESS  Isotropic total variation", "R = ROUGHNESS(X)", ...
                    "roughness:xNotRealDouble", "See also SMOOTHEN."}
    "smoothen",    {"SMOOTHEN  Total-variation denoising", "Y = SMOOTHEN(X, LAMBDA, ITERATIONS, LOWERBOUND)", ...
                    "48*M*N*P bytes", "smoothen:lambdaEmpty", "See also ROUGHNESS."}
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
    if (! strcmp (extension, ".mex"))
      error ("%s resolves to a %s file, not to the extension", name, extension);
    endif
  endfor
  printf ("help: both help texts shown, both names reach the extensions\n");
endfunction
