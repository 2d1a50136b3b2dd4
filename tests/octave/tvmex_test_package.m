function tvmex_test_package (tarball, prefix, mexrun, mexa64_dir, work_dir)
  % The Octave package as a user installs it: pkg install of TARBALL into the
  % throw-away PREFIX (its own package list, nothing global), pkg load, and
  % then the same user-level checks as for the build tree's extensions, on the
  % ones mkoctfile built from the package's sources.
  if (exist (prefix, "dir"))
    confirm_recursive_rmdir (false, "local");
    rmdir (prefix, "s");
  endif
  mkdir (prefix);
  pkg ("prefix", prefix, prefix);
  pkg ("local_list", fullfile (prefix, "octave_packages"));
  pkg ("install", "-local", "-nodeps", tarball);
  pkg ("load", "tvmex");
  for name = {"roughness", ".mex"; "smoothen", ".mex"; "denoiseTV", ".m"; "denoiseTVLambda", ".m"}.'
    where = which (name{1});
    if (! strncmp (where, prefix, numel (prefix)) || ! strcmp (where(end-numel (name{2})+1:end), name{2}))
      error ("package: %s resolves to %s, not to the installed %s file", name{1}, where, name{2});
    endif
  endfor
  native = fullfile (fileparts (which ("denoiseTV")), "private", "denoiseTVNative.mex");
  if (! exist (native, "file"))
    error ("package: %s is missing", native);
  endif
  tvmex_test_roughness ();
  tvmex_test_smoothen ();
  tvmex_test_denoisetv ();
  tvmex_test_denoisetv_refusals ();
  tvmex_test_help ();
  tvmex_test_help_blocks ();
  tvmex_test_bit_identity (mexrun, mexa64_dir, work_dir);
  pkg ("unload", "tvmex");
  printf ("package: installed, loaded and checked from %s\n", prefix);
endfunction
