function post_install (desc)
  % Puts the help files beside the installed extensions: Octave reads the help
  % of an extension from the .m file in the extension's own folder, and pkg
  % installs .m files into another one (where they would shadow nothing but
  % would not be found as help either). The denoiseTV front end goes there
  % too, and its extension into the private folder below it, where only the
  % front end can call it (pkg copies every built file into one folder).
  extension = dir (fullfile (desc.archprefix, "*", "roughness.mex"));
  if (isempty (extension))
    error ("tvmex: roughness.mex not found under %s", desc.archprefix);
  endif
  folder = extension(1).folder;
  for name = {"roughness.m", "smoothen.m", "denoiseTV.m", "denoiseTVLambda.m"}
    copyfile (fullfile ("src", name{1}), folder);
  endfor
  [status, message] = mkdir (fullfile (folder, "private"));
  if (! status)
    error ("tvmex: cannot create %s: %s", fullfile (folder, "private"), message);
  endif
  [status, message] = movefile (fullfile (folder, "denoiseTVNative.mex"), fullfile (folder, "private"));
  if (! status)
    error ("tvmex: cannot move denoiseTVNative.mex into %s: %s", fullfile (folder, "private"), message);
  endif
endfunction
