function check_examples (example, varargin)
  % Runs one of the examples in examples/ on small data and checks what it
  % claims; raises an error on the first claim that does not hold.
  %   check_examples ("image_file", work_dir)
  %   check_examples ("stack")
  %   check_examples ("lambda_sweep")
  %   check_examples ("cores")
  %   check_examples ("cluster", hosts, extensions_dir)
  switch (example)
    case "image_file"
      check_image_file (varargin{:});
    case "stack"
      check_stack ();
    case "lambda_sweep"
      check_lambda_sweep ();
    case "cores"
      check_cores ();
    case "cluster"
      check_cluster (varargin{:});
    otherwise
      error ("check_examples: no example '%s'", example);
  endswitch
  printf ("example %s: claims hold\n", example);
endfunction

function x = test_stack (m, n, p)
  % Values that reach the kernels' vector loops and their tails.
  x = reshape (mod ((1:m * n * p)' * 7919, 1009) / 1009, m, n, p);
endfunction

function check_image_file (work_dir)
  % imread -> 0..1 double -> smoothen -> 8-bit imwrite, grey and colour; the
  % file holds exactly that, and denoising brings it closer to the clean one.
  if (! exist (work_dir, "dir"))
    mkdir (work_dir);
  endif
  [columns, rows] = meshgrid (1:48, 1:40);
  clean = 0.2 + 0.6 * (abs (rows - 20) < 10 & abs (columns - 24) < 12);
  noisy = clean + 0.1 * (test_stack (40, 48, 1) - 0.5) * sqrt (12);
  for colours = [1 3]
    raw = uint8 (round (255 * min (max (repmat (noisy, [1 1 colours]), 0), 1)));
    input = fullfile (work_dir, sprintf ("noisy-%d.png", colours));
    output = fullfile (work_dir, sprintf ("denoised-%d.png", colours));
    imwrite (raw, input);
    result = denoise_image_file (input, output, 0.1, 50);
    written = imread (output);
    expected = uint8 (round (255 * min (smoothen (double (raw) / 255, 0.1, 50), 1)));
    if (! isa (written, "uint8") || ! isequal (written, expected))
      error ("image_file: %s does not hold smoothen of the scaled input", output);
    endif
    if (colours == 3 && ! isequal (result.output(:, :, 2), smoothen (result.input(:, :, 2), 0.1, 50)))
      error ("image_file: a colour channel is not denoised on its own");
    endif
    err = @(y) sqrt (mean ((y(:) - repmat (clean(:), colours, 1)) .^ 2));
    if (! (err (double (written) / 255) < err (double (raw) / 255) / 2))
      error ("image_file: denoising did not halve the error");
    endif
    if (! (result.roughnessOutput < result.roughnessInput))
      error ("image_file: roughness did not fall");
    endif
  endfor
endfunction

function check_stack ()
  % However the stack is cut to bound the working memory, the bits are those
  % of one call.
  x = test_stack (37, 29, 7);
  whole = smoothen (x, 0.1, 30);
  slice_bytes = 48 * 37 * 29;
  for max_bytes = [1, slice_bytes, 2 * slice_bytes, 3.5 * slice_bytes, Inf]
    if (! isequal (denoise_stack (x, 0.1, 30, max_bytes), whole))
      error ("stack: chunks of %g bytes give other bits than one call", max_bytes);
    endif
  endfor
  denoise_stack ();
endfunction

function check_lambda_sweep ()
  % The best PSNR lies near lambda = sigma, and the roughness falls as
  % lambda grows.
  for sigma = [0.05 0.1]
    sweep = lambda_sweep ([], sigma);
    [~, best] = max ([sweep.psnr]);
    if (sweep(best).lambda < 0.5 * sigma || sweep(best).lambda > 2 * sigma)
      error ("lambda_sweep: best lambda %g for sigma %g", sweep(best).lambda, sigma);
    endif
    if (any (diff ([sweep.roughness]) >= 0))
      error ("lambda_sweep: roughness does not fall with lambda");
    endif
  endfor
endfunction

function check_cores ()
  % Two and three worker processes give the serial call's bits.
  x = test_stack (33, 40, 5);
  serial = smoothen (x, 0.1, 25);
  for workers = [2 3]
    if (! isequal (scale_out_cores (x, 0.1, 25, workers), serial))
      error ("cores: %d workers give other bits than the serial call", workers);
    endif
  endfor
endfunction

function check_cluster (hosts, extensions_dir)
  % Two servers give the serial call's bits.
  x = test_stack (33, 40, 5);
  y = scale_out_cluster (hosts, x, 0.1, 25, extensions_dir, struct ("use_tls", false));
  if (! isequal (y, smoothen (x, 0.1, 25)))
    error ("cluster: the servers give other bits than the serial call");
  endif
endfunction
