function post_install (desc)
  % Puts the help files beside the installed extensions: Octave reads the help
  % of an extension from the .m file in the extension's own folder, and pkg
  % installs .m files into another one (where they would shadow nothing but
  % would not be found as help either).
  extension = dir (fullfile (desc.archprefix, "*", "roughness.mex"));
  if (isempty (extension))
    error ("tvmex: roughness.mex not found under %s", desc.archprefix);
  endif
  for name = {"roughness.m", "smoothen.m"}
    copyfile (fullfile ("src", name{1}), extension(1).folder);
  endfor
endfunction
