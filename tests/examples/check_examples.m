function check_examples (example, varargin)
  % Runs one of the examples in examples/ on small data and checks what it
  % claims; raises an error on the first claim that does not hold.
  %   check_examples ("image_file", work_dir)
  %   check_examples ("stack")
  %   check_examples ("lambda_sweep")
  %   check_examples ("deblur")
  %   check_examples ("cores")
  %   check_examples ("cluster", hosts, extensions_dir)
  switch (example)
    case "image_file"
      check_image_file (varargin{:});
    case "stack"
      check_stack ();
    case "lambda_sweep"
      check_lambda_sweep ();
    case "deblur"
      check_deblur ();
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
  % imread -> 0..1 double -> denoiseTV -> 8-bit imwrite, grey and colour, with
  % the automatic lambda and a given one; the file holds exactly that, and
  % denoising brings it closer to the clean one.
  if (! exist (work_dir, "dir"))
    mkdir (work_dir);
  endif
  [columns, rows] = meshgrid (1:48, 1:40);
  clean = 0.2 + 0.6 * (abs (rows - 20) < 10 & abs (columns - 24) < 12);
  randn ("state", 1);
  noisy = clean + 0.1 * randn (40, 48);
  for colours = [1 3]
    raw = uint8 (round (255 * min (max (repmat (noisy, [1 1 colours]), 0), 1)));
    input = fullfile (work_dir, sprintf ("noisy-%d.png", colours));
    output = fullfile (work_dir, sprintf ("denoised-%d.png", colours));
    imwrite (raw, input);
    for lambda = {0.1, "auto"}
      result = denoise_image_file (input, output, lambda{1});
      written = imread (output);
      expected = uint8 (round (255 * min (max (denoiseTV (double (raw) / 255, lambda{1}), 0), 1)));
      if (! isa (written, "uint8") || ! isequal (written, expected))
        error ("image_file: %s does not hold denoiseTV of the scaled input", output);
      endif
      if (colours == 3 && ! isequal (result.output(:, :, 2), denoiseTV (result.input(:, :, 2), result.lambda)))
        error ("image_file: a colour channel is not denoised on its own");
      endif
      err = @(y) sqrt (mean ((y(:) - repmat (clean(:), colours, 1)) .^ 2));
      if (! (err (double (written) / 255) < err (double (raw) / 255) / 2))
        error ("image_file: denoising with lambda %s did not halve the error", disp (lambda{1}));
      endif
      if (! (result.roughnessOutput < result.roughnessInput))
        error ("image_file: roughness did not fall");
      endif
    endfor
  endfor
endfunction

function check_stack ()
  % However the stack is cut to bound the memory, the bits are those of one
  % call, also with options; and the example's own run says so.
  x = test_stack (37, 29, 7);
  whole = denoiseTV (x, 0.1);
  slice_bytes = 56 * 37 * 29;
  for max_bytes = [1, slice_bytes, 2 * slice_bytes, 3.5 * slice_bytes, Inf]
    if (! isequal (denoise_stack (x, 0.1, max_bytes), whole))
      error ("stack: chunks of %g bytes give other bits than one call", max_bytes);
    endif
  endfor
  if (! isequal (denoise_stack (x, 0.1, 2 * slice_bytes, "Threads", 2, "Iterations", 30),
                 denoiseTV (x, 0.1, "Iterations", 30)))
    error ("stack: options are not passed on");
  endif
  % How many calls it takes depends on the threads (a slice in progress per
  % thread): whatever the machine, the 12 slices are cut into calls that each
  % stay within the 4 MiB it names, and the bits are those of one call.
  printed = evalc ("denoise_stack ()");
  cut = regexp (printed, 'stack in (\d+) call\(s\) of up to (\d+) slices \(([\d.]+) MiB each\)', "tokens", "once");
  if (isempty (cut) || isempty (strfind (printed, "one call on the whole stack: 1")))
    error ("stack: the example's own run printed %s", printed);
  endif
  [calls, per_call, mib] = deal (str2double (cut{1}), str2double (cut{2}), str2double (cut{3}));
  if (calls != ceil (12 / per_call) || mib > 4)
    error ("stack: the example's own run printed %s", printed);
  endif
endfunction

function check_lambda_sweep ()
  % The best PSNR lies between 0.5 and 2 sigma, the roughness falls as lambda
  % grows, the estimate of sigma from the noisy image is within 10 % of the
  % true one and its lambda gains at least 10 dB (this flat-and-edges test
  % image wants more than natural images: its best lambda is 1.5 sigma).
  for sigma = [0.05 0.1]
    sweep = lambda_sweep ([], sigma);
    [best_psnr, best] = max ([sweep.psnr]);
    if (sweep(best).lambda < 0.5 * sigma || sweep(best).lambda > 2 * sigma)
      error ("lambda_sweep: best lambda %g for sigma %g", sweep(best).lambda, sigma);
    endif
    if (any (diff ([sweep.roughness]) >= 0))
      error ("lambda_sweep: roughness does not fall with lambda");
    endif
    auto = sweep(1).auto;
    noisy_psnr = -20 * log10 (sigma);
    if (abs (auto.sigma / sigma - 1) > 0.1 || auto.psnr < noisy_psnr + 10)
      error ("lambda_sweep: estimate %g for sigma %g, %.2f dB (noisy about %.2f dB)", auto.sigma,
             sigma, auto.psnr, noisy_psnr);
    endif
  endfor
endfunction

function check_cores ()
  % Two and three worker processes give the one call's bits.
  x = test_stack (33, 40, 5);
  serial = denoiseTV (x, 0.1);
  for workers = [2 3]
    if (! isequal (scale_out_cores (x, 0.1, workers), serial))
      error ("cores: %d workers give other bits than the serial call", workers);
    endif
  endfor
endfunction

function check_cluster (hosts, extensions_dir)
  % Two servers give the serial call's bits.
  x = test_stack (33, 40, 5);
  y = scale_out_cluster (hosts, x, 0.1, extensions_dir, struct ("use_tls", false));
  if (! isequal (y, denoiseTV (x, 0.1)))
    error ("cluster: the servers give other bits than the serial call");
  endif
endfunction

function check_deblur ()
  % FISTA deblurring of the camera photograph (every fourth pixel: 128 x 128),
  % 5 inner iterations per proximal step, 100 outer steps: the warm start ends
  % lower and reaches the cold start's final objective within 40 % of the outer
  % steps (34 % when measured), so with 40 % of its inner iterations.
  file = "/usr/lib/python3/dist-packages/skimage/data/camera.png";
  if (! exist (file, "file"))
    disp ("SKIPPED: python3-skimage's camera.png is not installed");
    exit (77);
  endif
  camera = double (imread (file)) / 255;
  camera = camera(1:4:end, 1:4:end);
  warm = deblur_fista (camera, 5, 100, "warm");
  cold = deblur_fista (camera, 5, 100, "cold");
  reached = find (warm.objective <= cold.objective(end), 1);
  if (! (warm.objective(end) < cold.objective(end)))
    error ("deblur: the warm start did not end below the cold one");
  endif
  if (isempty (reached) || reached > 40)
    error ("deblur: the warm start took %d outer steps to reach the cold start's final objective", reached);
  endif
  printf ("deblur: warm start at the cold start's final objective after %d of 100 steps\n", reached);
endfunction
