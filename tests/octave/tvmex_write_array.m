function tvmex_write_array (path, x)
  % Writes the real double or single array X in the stand-in host's array file
  % format (standin_host/array_file.h): "TVMX", version 1, class 6 (double) or 7
  % (single), complexity 0, the number of dimensions, the extents as uint64, the
  % data column-major.
  f = fopen (path, "w", "ieee-le");
  if (f < 0)
    error ("cannot write %s", path);
  endif
  fwrite (f, "TVMX", "char");
  single_ = isa (x, "single");
  fwrite (f, [1 (6 + single_) 0 ndims(x)], "uint32");
  fwrite (f, size (x), "uint64");
  if (single_)
    fwrite (f, x, "single");
  else
    fwrite (f, x, "double");
  endif
  fclose (f);
endfunction
