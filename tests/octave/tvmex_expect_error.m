function tvmex_expect_error (name, fn, args, identifier, message)
  % Calls FN(ARGS{:}) asking for one output and fails unless it raises an error
  % with exactly IDENTIFIER and MESSAGE, as Octave reports them (the message
  % with the function's name in front).
  try
    y = fn (args{:});
  catch err
    if (! strcmp (err.identifier, identifier) || ! strcmp (err.message, message))
      error ("%s: raised [%s] '%s', expected [%s] '%s'", name, err.identifier, err.message,
             identifier, message);
    endif
    return;
  end_try_catch
  error ("%s: no error raised, expected [%s] '%s'", name, identifier, message);
endfunction
