function post_install (desc)
  % Puts the help files beside the installed extensions: Octave reads the help
  % of an extension from the .m file in the extension's own folder, and pkg
  % installs .m files into another one (where they would shadow nothing but
  % would not be found as help either). Front ends go there too, and the
  % extensions that serve them (src/PRIVATE) into the private folder below,
  % where only the front end can call them (pkg copies every built file into
  % one folder).
  installed = strtrim (strsplit (fileread (fullfile ("src", "FILES")), "\n"));
  installed = installed(! cellfun (@isempty, installed));
  extension = dir (fullfile (desc.archprefix, "*", installed{1}));
  if (isempty (extension))
    error ("tvmex: %s not found under %s", installed{1}, desc.archprefix);
  endif
  folder = extension(1).folder;
  for file = dir (fullfile ("src", "*.m")).'
    copyfile (fullfile ("src", file.name), folder);
  endfor
  private = strtrim (strsplit (fileread (fullfile ("src", "PRIVATE")), "\n"));
  private = private(! cellfun (@isempty, private));
  if (isempty (private))
    return;
  endif
  [status, message] = mkdir (fullfile (folder, "private"));
  if (! status)
    error ("tvmex: cannot create %s: %s", fullfile (folder, "private"), message);
  endif
  for name = strcat (private, ".mex")
    [status, message] = movefile (fullfile (folder, name{1}), fullfile (folder, "private"));
    if (! status)
      error ("tvmex: cannot move %s into %s: %s", name{1}, fullfile (folder, "private"), message);
    endif
  endfor
endfunction
