function tvmex_same_bits (actual, expected, what)
  % Fails unless ACTUAL and EXPECTED are doubles of the same size holding the
  % same bits element for element (so -0 differs from +0, and every NaN must
  % match the other's payload and sign); singles are compared as singles.
  if (isa (actual, "single") && isreal (actual) && isa (expected, "single"))
    actual = typecast (actual(:), "uint32");
    expected = typecast (expected(:), "uint32");
    wrong = find (actual != expected);
    if (! isempty (wrong))
      error ("%s: %d of %d single elements differ, the first at %d", what, numel (wrong),
             numel (actual), wrong(1));
    endif
    return;
  endif
  if (! isa (actual, "double") || ! isreal (actual))
    error ("%s: result is a %s array, not real double", what, class (actual));
  endif
  if (! isequal (size (actual), size (expected)))
    error ("%s: size [%s], expected [%s]", what, num2str (size (actual)), num2str (size (expected)));
  endif
  a = typecast (actual(:), "uint64");
  e = typecast (double (expected(:)), "uint64");
  wrong = find (a != e);
  if (! isempty (wrong))
    k = wrong(1);
    error ("%s: %d of %d elements differ; element %d is %s (%.17g), expected %s (%.17g)", what,
           numel (wrong), numel (a), k, num2hex (actual(k)), actual(k), num2hex (expected(k)), expected(k));
  endif
endfunction
