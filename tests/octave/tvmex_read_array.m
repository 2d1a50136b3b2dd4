function x = tvmex_read_array (path)
  % Reads a real double or single array written by the stand-in host's mexrun
  % (format in standin_host/array_file.h).
  f = fopen (path, "r", "ieee-le");
  if (f < 0)
    error ("cannot read %s", path);
  endif
  magic = char (fread (f, 4, "char")');
  header = fread (f, 4, "uint32")';
  if (! strcmp (magic, "TVMX") || header(1) != 1 || ! any (header(2) == [6 7]) || header(3) != 0)
    fclose (f);
    error ("%s: not a real double or single array file", path);
  endif
  extents = fread (f, header(4), "uint64")';
  if (header(2) == 7)
    x = fread (f, prod (extents), "single=>single");
  else
    x = fread (f, prod (extents), "double=>double");
  endif
  fclose (f);
  x = reshape (x, [extents 1 1](1:max (2, numel (extents))));
endfunction
