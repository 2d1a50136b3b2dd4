function tvmex_test_help_blocks ()
  % "test NAME" and "demo NAME" as a GNU Octave user runs them: the %!test,
  % %!assert and %!error blocks of every function's help file pass against
  % the extensions beside them, and every %!demo block runs (its figure drawn
  % off screen).
  set (0, "defaultfigurevisible", "off");
  for name = [tvmex_deliverables().functions]
    [passed, total] = test (name{1}, "quiet", stdout);
    if (total == 0 || passed != total)
      error ("test %s: %d of %d blocks passed", name{1}, passed, total);
    endif
    [~, ends] = test (name{1}, "grabdemo");
    demos = numel (ends) - 1;
    if (demos == 0)
      error ("%s has no demo block", name{1});
    endif
    for k = 1:demos
      demo (name{1}, k);
      close all;
    endfor
    printf ("%s: %d test blocks passed, %d demos ran\n", name{1}, total, demos);
  endfor
endfunction
