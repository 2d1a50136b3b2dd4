function [y, info, state] = denoiseTV(x, lambda, varargin)
%DENOISETV  Total-variation denoising with options: sound edges, volumes, a stopping rule.
%   Y = DENOISETV(X, LAMBDA) removes noise from the image X (or from every
%   slice of the stack X; from a colour image with 'Coupling','channels') by
%   total-variation regularisation: it approximates
%   the minimiser of 1/2*||Y - X||^2 + LAMBDA*TV(Y) by the fast gradient
%   projection (FGP) method on the dual problem, and stops when Y is
%   certified (by the duality gap) to lie within an RMS distance of 0.25 %
%   of the range of X from the exact minimiser (at most 1000 iterations);
%   measured on natural images, the result was then within 0.1 % of the
%   range of the converged image. Nothing is clamped unless asked, and no
%   difference is counted across the image's edges.
%
%   Y = DENOISETV(X, LAMBDA, NAME, VALUE, ...) sets options (below).
%   [Y, INFO] = DENOISETV(...) also says what the run did.
%   [Y, INFO, STATE] = DENOISETV(...) also hands back the solver's state, from
%   which a later call goes on ('State') or a new problem starts ('WarmStart').
%
%   Quick use, for an image with values in 0..1 (x = im2double(imread(file))):
%     y = denoiseTV(x, 'auto');        % LAMBDA from the noise measured in x
%     y = denoiseTV(x, 0.05);          % your own LAMBDA
%
%   Inputs
%     X       M-by-N image or M-by-N-by-P stack of any real numeric class or
%             logical, full (not sparse); with 'Coupling','channels' an
%             M-by-N-by-C colour image or an M-by-N-by-P-by-C stack of them
%             (X(:,:,p,c): channel c of image p). A single X is computed in
%             single (see 'Precision'), every other class in double. The
%             element count (M*N*P, M*N*C, M*N*P*C) must not exceed 2^31-1.
%     LAMBDA  weight of the regularisation, a positive finite real scalar in
%             the unit of X; larger values smooth more (see Choosing LAMBDA).
%             Or an array of the size of X, every element >= 0 and finite:
%             a weight per pixel, the objective then
%             1/2*||Y - X||^2 + sum over pixels of LAMBDA(i,j)*|grad Y|(i,j).
%             A pixel of weight 0 adds no variation (its own difference is
%             free; its neighbours' weights still act on it); an array of
%             one positive value gives the scalar's result to the bit.
%               w = 0.1*ones(size(x)); w(mask) = 0.02;  % keep detail in mask
%               y = denoiseTV(x, w);
%             With 'Coupling','channels' the channels of a pixel share one
%             norm and so one weight: LAMBDA is M-by-N (M-by-N-by-P for a
%             stack of colour images), or of the size of X with the same
%             weights in every channel (as repmat(w, [1 1 C]) makes); an
%             array whose channels differ is an error.
%               y = denoiseTV(rgb, w, 'Coupling', 'channels');  % w M-by-N
%             'auto' (any case): DENOISETVLAMBDA(X, 'Coupling', ...) chooses
%             one LAMBDA from the noise it estimates in X; where it measures no
%             noise (0), Y is X, clamped by 'LowerBound'. For 'channels'
%             it is C^0.4 times the LAMBDA DENOISETVLAMBDA gives for the
%             channels as slices (1.55 for C = 3, the median ratio of
%             the two couplings' best LAMBDA on twelve colour photos;
%             other C are not measured).
%
%   Options (names and text values in any case, shortened to any unique
%   prefix, e.g. 'tol' or 'Bound','z'; a later pair overrides an earlier;
%   every pair is checked)
%     'Iterations'  most iterations to run, a whole number 0..2^31-1
%                   (default 1000); 0 returns X clamped by 'LowerBound'.
%                     y = denoiseTV(x, 0.1, 'Iterations', 100, 'Tolerance', 0);
%     'RMSTolerance'  stop as soon as the certified RMS distance of the
%                   estimate to the exact minimiser, in the unit of X (see
%                   INFO.distance), is at most this, a finite real scalar
%                   >= 0; 0: no such stop. Default: 0.25 % of the range of
%                   the finite values of X (max - min; where they are all
%                   equal, their largest magnitude; where that is 0 too, 1),
%                   unless 'Tolerance' is given. The checks are placed from
%                   the certificate's decay so far (never on time: every
%                   platform and thread count checks at the same
%                   iterations): after 10 iterations, then towards the
%                   predicted iteration, and in steps of a tenth of the
%                   iterations run near it, so a run stops at most about a
%                   tenth after the certificate first holds. Each slice
%                   stops on its own.
%                     [y, info] = denoiseTV(x, 0.1, 'RMSTolerance', 1e-3);
%     'Tolerance'   stop as soon as the relative duality gap is at most
%                   this, a finite real scalar >= 0 (default none: the
%                   RMS stop; given alone, it is the only stop, as before
%                   the RMS stop existed, and 1e-4 was its default); 0 never
%                   stops early (exactly 'Iterations' iterations are run and
%                   the gap is computed once, at the end). Alone, the gap is
%                   checked every 20 iterations, so a run stops after a
%                   multiple of 20 (or at 'Iterations'); each slice stops on
%                   its own. With both, a run stops at the first check where
%                   either holds.
%                     [y, info] = denoiseTV(x, 0.1, 'Tolerance', 1e-3);
%     'LowerBound'  clamp every estimate, and so Y, from below by this real
%                   scalar below Inf (default -Inf: no bound); 0 suits
%                   intensities that cannot be negative.
%                     y = denoiseTV(x, 0.1, 'LowerBound', 0);
%     'Boundary'    what the differences see beyond the last row, column
%                   (and slice):
%                     'replicate'  (default) the last value again, so there
%                                  is no difference across the edge: a
%                                  constant image comes back unchanged to
%                                  the bit, and the rim is treated like the
%                                  interior;
%                     'zero'       0, as SMOOTHEN does: the last row and
%                                  column are pulled towards 0.
%                     y = denoiseTV(x, 0.1, 'Boundary', 'zero');
%     'Coupling'    how the slices of a stack are denoised:
%                     'slices'  (default) every slice on its own, as
%                               SMOOTHEN does: a stack is often a series of
%                               independent images (time points, channels);
%                     'volume'  isotropic 3-D TV across the slices as well,
%                               for volumes whose slices belong together.
%                               A 2-D X is a volume of one slice: with
%                               'replicate' its minimiser is that of
%                               'slices' (reached by other iterates, so
%                               not the same bits); with 'zero' the 0
%                               beyond its one slice pulls every element
%                               towards 0.
%                     'channels'  a colour image (or any multichannel
%                               image: RGB, multispectral, several
%                               stains): its channels share one TV, the
%                               norm at each pixel taken over the row and
%                               column differences of every channel
%                               (vectorial TV), so they keep their edges
%                               in the same places. Channel by channel
%                               ('slices') smooths each channel's noise
%                               and edges apart, which leaves coloured
%                               blotches in flat areas and colour fringes
%                               at edges; use 'channels' for colour
%                               photos. The channels are the last
%                               extent: M-by-N-by-C is one image, and
%                               M-by-N-by-P-by-C a stack (or time
%                               series) of P colour images, each
%                               denoised on its own (INFO has a row per
%                               image). A 3-D X is always one image of
%                               size(X,3) channels: for a stack of grey
%                               images use 'slices' (one channel gives
%                               the bits of 'slices'). Measured on twelve
%                               colour photos (docs/user-guide.md), at
%                               each coupling's best LAMBDA: higher PSNR
%                               (0.3 to 1.1 dB) and lower CIEDE2000
%                               colour error on all 24 runs;
%                               its best LAMBDA is about 1.55 times that
%                               of 'slices' for three channels, and a
%                               call takes up to about 1.2 times as
%                               long per iteration. The
%                               channels should share a unit and a
%                               noise level (scale them first if not).
%                     y = denoiseTV(v, 0.05, 'Coupling', 'volume');
%                     y = denoiseTV(rgb, 0.1, 'Coupling', 'channels');
%     'Spacing'     the grid's spacing [hy hx] (rows, columns) or [hy hx hz]
%                   (and slices), or one h for every axis, positive and
%                   finite (default 1 on every axis): each
%                   difference is divided by its axis's spacing, as for
%                   MRI or microscopy slices thicker than their pixels; hz
%                   counts with 'Coupling','volume' only ('slices' and
%                   'channels' denoise each image on its own, and ignore
%                   it). The step size follows the spacing
%                   (1/(4/hy^2 + 4/hx^2 (+ 4/hz^2)), times 1/LAMBDA), so
%                   fine spacing needs more iterations. [1 1 1] gives the
%                   default's result to the bit.
%                     y = denoiseTV(v, 0.05, 'Coupling', 'volume', 'Spacing', [1 1 3]);
%     'Threads'     the most threads to use, a whole number >= 1 (default:
%                   maxNumCompThreads in MATLAB, the processors this process
%                   may use in GNU Octave); Y and INFO are the same to the
%                   bit for every count. A call takes fewer where its work
%                   would not gain from more (a small image or a thin
%                   stack runs on one). By default, where the system will
%                   not start as many threads (a process limit, ulimit -u),
%                   the call runs on those it can start, down to one; an
%                   explicit 'Threads' it cannot have is an error.
%                     y = denoiseTV(x, 0.1, 'Threads', 4);
%     'Precision'   the arithmetic of a single X:
%                     'native'  (default) single, as MATLAB's own functions
%                               compute in the class of their input: about
%                               twice as fast, in half the memory, with its
%                               own bits (the same for every thread count
%                               and platform); LAMBDA and 'LowerBound' are
%                               rounded to single ('channels', weights or
%                               a 'Spacing', and a LAMBDA single holds
%                               only as 0, a subnormal or Inf, compute in
%                               double). The gap is still formed
%                               in double and certifies Y, but stalls near
%                               1e-7..1e-6: a 'Tolerance' below about 1e-6
%                               may never be reached;
%                     'double'  in double, the result rounded once to
%                               single (the bits of double(X)'s result).
%                   Any other class computes in double either way.
%                     y = denoiseTV(single(x), 0.1, 'Precision', 'double');
%     'Display'     what to print, as MATLAB's iterative solvers do:
%                     'off'    (default) nothing;
%                     'iter'   a line at every check of the gap, as it
%                              happens: the slice (for 'slices'), the
%                              iterations run, the relative gap, the
%                              seconds since the run began and (with an
%                              RMS stop) the certified distance; then the
%                              summary (GNU Octave shows each line at
%                              once; MATLAB may hold a compiled
%                              extension's output until the call
%                              returns: untested there);
%                     'final'  one summary line at the end.
%                     y = denoiseTV(x, 0.1, 'Display', 'iter');
%     'State'       go on from the STATE a call with the same X, LAMBDA and
%                   options handed back, as FILTER goes on from its final
%                   conditions: the second call runs 'Iterations' more
%                   iterations, and a run in pieces gives the bits of one run
%                   of as many iterations (Y and STATE; INFO counts each
%                   call's own), exactly so with no stopping rule
%                   ('Tolerance' 0, 'RMSTolerance' 0). With 'Tolerance' alone
%                   ('RMSTolerance' 0) a slice that had reached it runs no
%                   more, and the pieces stop where one run stops when each
%                   piece but the last ends on a check (a multiple of 20
%                   iterations); under 'RMSTolerance' each call places its
%                   checks afresh, so pieces may stop elsewhere than one run.
%                   [] starts afresh.
%                     o = {'Iterations', 500, 'Tolerance', 0, 'RMSTolerance', 0};
%                     [y, ~, s] = denoiseTV(x, 0.1, o{:});
%                     [y, ~, s] = denoiseTV(x, 0.1, o{:}, 'State', s);
%     'WarmStart'   start a new problem (a new X of the same size, the same
%                   or a new LAMBDA or bound) from the dual field of STATE,
%                   as an iterative reconstruction does when it calls
%                   DENOISETV as its proximal step with a few iterations
%                   each: the dual field is kept; the momentum starts again
%                   at 1, the iteration count at 0, and the gap is not
%                   known (measured in docs/user-guide.md, section 11: a
%                   FISTA loop that kept the momentum of the last call
%                   never reached even the cold start's objective). []
%                   starts afresh, so a loop may pass the STATE of its
%                   last call from its first iteration on.
%                     for k = 1:100
%                       [u, ~, s] = denoiseTV(z, lambda / L, 'Iterations', 5, 'RMSTolerance', 0, 'WarmStart', s);
%                       ...
%                     end
%                   A STATE from another size of X, class, 'Coupling' or
%                   'Boundary' is refused (denoiseTV:stateMismatch), as is
%                   one that is no STATE (denoiseTV:stateInvalid). A STATE is
%                   a double run's: a single X computed in single carries
%                   none (denoiseTV:stateInvalid); with 'Precision','double'
%                   it does. 'Coupling','channels' carries none either.
%
%   Outputs
%     Y     array of the size of X: of the class of X for a single or an
%           integer X, double for a double or logical X. A single Y is
%           computed in single ('Precision' 'native') or the double result
%           rounded once ('double'); an integer Y is rounded to the
%           nearest whole number and saturated to the class's range, as
%           MATLAB's image functions return integer images (so a uint8
%           photo comes back as a uint8 photo, ready for IMWRITE).
%     INFO  struct with one row per slice ('slices'; none when X has no
%           element), one value for the stack ('volume') or one row per
%           colour image ('channels'; none when X has no element), as
%           column vectors:
%             iterations  iterations run;
%             gap         final relative duality gap (P(Y) - D)/P(Y), where
%                         P is the objective above and D the value of the
%                         dual at the last dual estimate: P(Y) is within
%                         gap*P(Y) of the minimum. 0 when Y cannot improve
%                         (nothing to smooth), NaN where no certificate can
%                         be formed: the slice holds NaN or Inf, or values
%                         so large (above about 1e307) that differences
%                         overflow; converged is then false. The gap
%                         does not depend on the scale of the data: its
%                         sums are formed on X, LAMBDA and the bound
%                         multiplied by a power of two that brings the
%                         largest of them near 1, so s*X with s*LAMBDA
%                         stops after the same iterations with the same gap
%                         for any s from 1e-300 to 1e300;
%             objective   P(Y) = 1/2*||Y - X||^2 + LAMBDA*TV(Y) (Inf or 0
%                         where it lies beyond the range of doubles);
%             converged   true where the stop was reached: distance <=
%                         'RMSTolerance' or gap <= 'Tolerance' (always false
%                         with 'Tolerance' 0 alone);
%             distance    certified RMS distance of Y to the exact
%                         minimiser Y*, in the unit of X:
%                         sqrt(2*(P(Y) - D)/numel) with D the best dual value
%                         seen in the run; since P is 1-strongly convex,
%                         norm(Y - Y*) <= sqrt(2*(P(Y) - P(Y*))), so
%                         sqrt(mean((Y(:) - Y*(:)).^2)) <= distance (up to
%                         rounding of order eps*P(Y)). The bound is loose:
%                         on natural images the true distance was 4 to 20
%                         times smaller (docs/performance.md);
%             time        seconds from the start of the run to the entry's
%                         last check (the last entry's: the whole run,
%                         without the conversion of X and Y);
%             history     a cell per entry: one row [iterations gap seconds
%                         distance] per check of the gap, for convergence
%                         plots, e.g.
%                         semilogy(info.history{1}(:,1), info.history{1}(:,2));
%                         at most 1024 rows (and no more than the entry has
%                         elements), the last row always the last check;
%             lambda      the LAMBDA used: the one given (a scalar or the
%                         array), or the one 'auto' chose.
%           Every field but time and the seconds of history is the same to
%           the bit from run to run.
%     STATE struct: what the iteration needs to go on, for 'State' and
%           'WarmStart' (every field the same to the bit on every run and
%           thread count):
%             size, class, coupling, boundary  what it belongs to: [M N P],
%                         the class computed in ('double'), the options;
%             dual        M-by-N-by-P-by-C the dual field the last iteration
%                         projected onto the unit disc (ball): C = 2 for
%                         'slices' (along rows, columns), 3 for 'volume';
%             extrapolated  the same size: the field the next iteration
%                         starts from;
%             momentum, iterations, gap  one entry per slice (or one for
%                         the volume), as INFO: the momentum t of the next
%                         iteration, the iterations run in all calls so far,
%                         the last relative gap (Inf: not known).
%           A STATE takes 2*C*8 bytes per element of X (32 for 'slices', 48
%           for 'volume'); a call that starts from one and hands one back
%           holds both, besides its working memory (Memory, below).
%
%   Edges, in numbers (LAMBDA 0.1, 'Tolerance' as given)
%     ones(512), 200 iterations, 'Tolerance' 0:
%       'zero'       1.0000 at (1,1), 0.8766 at (end,end), the last row
%                    0.9976 on average;
%       'replicate'  1 everywhere, to the bit.
%     0.8 + Gaussian noise of standard deviation 0.1, 256-by-256, default
%     stopping rule, mean of the first / middle / last row:
%       'zero'       0.797 / 0.801 / 0.752 (a dark rim; SMOOTHEN the same);
%       'replicate'  0.797 / 0.801 / 0.798.
%
%   Choosing LAMBDA
%     LAMBDA is in the unit of X and scales with it: denoiseTV(s*x, s*lambda)
%     is s*denoiseTV(x, lambda) up to rounding, so a 0..255 image needs 255
%     times the LAMBDA of the same image in 0..1 (for imread's uint8 photo
%     in grey levels, or denoiseTV(im2double(x), ...) for a result in 0..1).
%     A LAMBDA below half a grey level of an integer X (LAMBDA < 0.5)
%     changes almost no pixel by a whole step, so Y comes back nearly equal
%     to X: that call warns (denoiseTV:lambdaBelowIntegerStep). 'auto'
%     chooses it from the
%     data (DENOISETVLAMBDA). By hand, start below the standard deviation
%     sigma of the noise: on natural photos (range 0..1) the PSNR peaked at
%     a median LAMBDA of 0.5*sigma for sigma 0.02, 0.65*sigma at 0.05,
%     0.8*sigma at 0.1 and 0.9*sigma at 0.2; fine texture and small print
%     want less, smooth low-contrast images and piecewise-constant ones
%     (the Shepp-Logan phantom) about sigma; MRI volumes with
%     'Coupling','volume' about 0.6*sigma (docs/user-guide.md, section 1,
%     per image). Smaller LAMBDA keeps fine detail and noise, larger
%     flattens both. Larger LAMBDA needs more iterations to reach the
%     stop (256-by-256 phantom, sigma 0.1, the default stop: 22 at 0.05, 85
%     at 0.1, 229 at 0.2; 'Tolerance' 1e-4: 80, 260 and 620).
%
%   Errors
%     Each is raised before any work, names the input or option and what was
%     given, and assigns no output. GNU Octave shows "error: denoiseTV: "
%     before the message, MATLAB "Error using denoiseTV" above it.
%     identifier                    raised when
%     denoiseTV:notEnoughInputs     fewer than two inputs
%     denoiseTV:xInvalid            X complex, sparse, char, cell, struct, ...
%     denoiseTV:xNotImageStack      X has 4 or more dimensions (5 or more
%                                   with 'Coupling','channels')
%     denoiseTV:lambdaInvalid       LAMBDA not a positive finite real scalar,
%                                   'auto' or an array of finite values >= 0
%     denoiseTV:lambdaSizeMismatch  LAMBDA an array of another size than X
%                                   (with 'Coupling','channels': than X
%                                   without its last extent, or of the
%                                   size of X with channels that differ)
%     denoiseTV:optionWithoutValue  an odd number of option arguments
%     denoiseTV:unknownOption       an option name that is not text or names
%                                   no option
%     denoiseTV:ambiguousOption     a prefix of more than one option name
%     denoiseTV:iterationsInvalid   'Iterations' not a whole number 0..2^31-1
%     denoiseTV:toleranceInvalid    'Tolerance' negative, NaN, Inf, a vector
%     denoiseTV:lowerBoundInvalid   'LowerBound' +Inf, NaN, a vector, text
%     denoiseTV:boundaryInvalid     'Boundary' not 'replicate' or 'zero'
%     denoiseTV:couplingInvalid     'Coupling' not 'slices', 'volume' or
%                                   'channels'
%     denoiseTV:threadsInvalid      'Threads' not a whole number >= 1
%     denoiseTV:tooLarge            an extent, or M*N*P, exceeds 2^31-1
%     denoiseTV:threadUnavailable   the system would not start a thread of
%                                   the team an explicit 'Threads' allows
%                                   (the message names the team's size)
%     denoiseTV:displayInvalid      'Display' not 'off', 'iter' or 'final'
%     denoiseTV:rmsToleranceInvalid 'RMSTolerance' negative, NaN, Inf, not a
%                                   real scalar
%     denoiseTV:spacingInvalid      'Spacing' not 1, 2 or 3 positive finite reals
%     denoiseTV:outOfMemory         the working memory could not be
%                                   obtained; the message gives the bytes
%     denoiseTV:stateInvalid        'State' or 'WarmStart' not a STATE (a
%                                   missing field, a wrong class or size,
%                                   a momentum < 1), or both given
%     denoiseTV:stateMismatch       a STATE of another size, class,
%                                   'Coupling' or 'Boundary'
%     e.g. "Option 'Tolerance' must be a finite real scalar >= 0; it is -0.1."
%     SMOOTHEN's habit, DENOISETV(X, 0.1, 100), is refused with the hint
%     "For 100 iterations write denoiseTV(x, lambda, 'Iterations', 100)."
%
%   NaN and Inf
%     As in SMOOTHEN, a NaN or infinite element spreads NaN to its
%     neighbours, one pixel further each iteration, within its slice (within
%     the volume with 'Coupling','volume'); such a slice reports gap NaN,
%     never converges and stops at the first check of the gap (after 10
%     iterations with the default stop, 20 with 'Tolerance' alone). Replace
%     them before the call.
%
%   Interrupting a call
%     GNU Octave: Ctrl-C (or any signal Octave acts on, e.g. SIGTERM) ends a
%     call within a sweep of the iterations (measured: the prompt back 2 to
%     80 ms after Ctrl-C, 2048-by-2048 on 15 threads among them): every
%     thread stops and is joined, the memory is released, nothing is
%     assigned (not Y, not INFO: the host discards what an interrupted call
%     returns, so the estimate so far is not handed back) and the session
%     goes on as after any interrupted command. MATLAB documents that Ctrl-C does not
%     interrupt a compiled extension, so there a call runs to its end:
%     bound long calls with 'Iterations', and watch them with
%     'Display','iter'.
%
%   Reproducibility
%     The same bits on every platform and build (64-bit Windows, Linux, GNU
%     Octave): one IEEE double operation at a time in a fixed order, no fused
%     multiply-add, the correctly rounded square root. With 'Boundary','zero',
%     'Coupling','slices' and 'Tolerance' 0, Y is bit for bit
%     SMOOTHEN(X, LAMBDA, ITERATIONS, LOWERBOUND). A run stopped by the
%     tolerance after k iterations gives the bits of 'Iterations' k,
%     'Tolerance' 0.
%
%   Memory
%     Besides X and Y (and a double copy of X if X is neither double nor
%     single), for M
%     rows, N columns, P slices and a team of T threads (the out-of-memory
%     error gives the exact figure; add under 32 KiB of alignment, T times
%     for slices side by side):
%       'slices', slices side by side, T at once:
%           T*(48*M*N + 16*N + 88*M + 64)
%         (2048-by-2048-by-8: 806 MB on 4 threads; one slice's, 201.5 MB
%         on 1);
%       'slices', one slice at a time split into T bands of columns (an
%         image, or too few slices to go round):
%           32*M*N + 16*N + T*(600*M + 200)
%         (2048-by-2048: 139 MB on 4 threads);
%       'volume':
%           48*M*N*P + 16*M*N + 16*N*P + 16*N + 8*M + 24*M*T
%         (512-by-512-by-300: 3.78 GB on 8 threads; a single row weighs
%         most, 96 bytes per element: 1-by-4000000: 384 MB on 8 threads);
%       'channels', C channels, one colour image at a time:
%           32*M*N*C + 16*N + 80*M*C on one thread,
%           32*M*N*C + 16*N + 336*M*C*T on T > 1
%         (4000-by-6000-by-3: 2.32 GB on 4 threads);
%       'slices' on a single X computed in single ('Precision' 'native'):
%           T*(24*M*N + 16*N + 112*M + 32) side by side,
%           16*M*N + 16*N + T*(368*M + 168) in bands
%         (2048-by-2048-by-8: 404 MB on 4 threads; 2048-by-2048: 70 MB on 4
%         threads);
%       a single volume computed in single:
%           24*M*N*P + 8*M*N + 16*N*P + 8*N + 4*M + 160*M*T
%         (512-by-512-by-300: 1.89 GB on 8 threads);
%       a single X computed in double: the double figure and 16 bytes per
%         element (X and Y widened).
%     The team is at most 'Threads' and fewer where the work is small.
%
%   See also DENOISETVLAMBDA, SMOOTHEN, ROUGHNESS.

% The front end checks everything and decides every default; the compiled
% extension private/denoiseTVNative does the work and checks its own inputs
% again, as it can be called on its own.
try
  if nargin < 2
    error('denoiseTV:notEnoughInputs', ...
      'Expected at least two inputs (x and lambda); the call gave %d.', nargin);
  end
  check_image(x);
  auto = is_text(lambda) && strcmpi(lambda, 'auto');
  if ~auto
    check_lambda(lambda, x);
  end
  [options, given] = parse_options(varargin);
  check_dimensions(x, options.Coupling);
  if ~auto
    check_lambda_size(lambda, x, options.Coupling);
  end
catch failure
  raise_as_caller(failure);
end
if ~auto
  warn_below_integer_step(x, lambda);
end
try
  start = start_state(x, options);
catch failure
  raise_as_caller(failure);
end
if auto
  lambda = auto_lambda(x, options.Coupling);
  if lambda == 0
    [y, info] = nothing_to_remove(x, options);
    state = start;
    if isempty(state)
      state = cold_state(x, options);
    end
    return;
  end
end

[options.Tolerance, options.RMSTolerance] = stopping_rule(x, options, given);
inputs = native_inputs(options);
if strcmp(options.Display, 'iter')
  print_header(x, lambda, options);
end
% The extension computes in the class of what it is given ('Precision' 'double'
% widens a single x there): single, or double for every other class.
if isa(x, 'single')
  given = x;
else
  given = double(x);
end
try
  settings = [{given, double(lambda)}, inputs];
  if ~isempty(start)
    % The state follows every setting (the extension's inputs after its table).
    settings = [settings, {start.dual, start.extrapolated, ...
      [start.momentum(:).'; start.iterations(:).'; start.gap(:).']}];
  end
  if nargout > 2
    [y, report, history, ~, dual, extrapolated, progress] = denoiseTVNative(settings{:});
    state = struct('size', state_size(x), 'class', 'double', 'coupling', options.Coupling, ...
      'boundary', options.Boundary, 'dual', dual, 'extrapolated', extrapolated, ...
      'momentum', progress(1, :).', 'iterations', progress(2, :).', 'gap', progress(3, :).');
  elseif nargout > 1 || ~strcmp(options.Display, 'off')
    [y, report, history] = denoiseTVNative(settings{:});
  else
    y = denoiseTVNative(settings{:});
  end
catch failure
  raise_as_caller(failure);
end
if isa(x, 'single') || isinteger(x)
  % Rounded to the nearest (halves away from 0) and saturated, as cast does.
  y = cast(y, class(x));
end
if nargout > 1 || ~strcmp(options.Display, 'off')
  info = struct();
  rows = report_rows();
  for k = 1:numel(rows)
    info.(rows{k}) = report(k, :).';
  end
  info.converged = info.converged ~= 0;
  [info.time, info.history] = check_history(history);
  info.lambda = double(lambda);
  if ~strcmp(options.Display, 'off')
    print_summary(info, options);
  end
end
end

function rows = report_rows()
% The extension's report rows, in its order (kReportRowsOf in
% gateways/denoise_tv_gateway.cpp).
rows = {'iterations', 'gap', 'objective', 'converged', 'distance'};
end

function [time, entries] = check_history(history)
% The extension's 4-by-H-by-K history as one H_k-by-4 matrix per entry (the
% rows it filled), and the seconds of each entry's last check.
count = size(history, 3);
entries = cell(count, 1);
time = zeros(count, 1);
for k = 1:count
  rows = history(:, :, k).';
  rows = rows(~isnan(rows(:, 1)), :);
  entries{k} = rows;
  if ~isempty(rows)
    time(k) = rows(end, 3);
  end
end
end

function print_header(x, lambda, options)
extents = sprintf('%dx', size(x));
if isscalar(lambda)
  weight = sprintf('lambda %g', double(lambda));
else
  weight = sprintf('lambda per element %g..%g', min(double(lambda(:))), max(double(lambda(:))));
end
fprintf('denoiseTV: %s %s, %s, ''%s'', %s, at most %d iterations\n', ...
  extents(1:end - 1), class(x), weight, options.Coupling, describe_stop(options), ...
  options.Iterations);
columns = {'Iteration', 'Rel. gap', 'Time (s)'};
widths = [11 12 11];
if strcmp(options.Coupling, 'slices')
  columns = [{'Slice'} columns];
  widths = [8 widths];
elseif strcmp(options.Coupling, 'channels')
  columns = [{'Image'} columns];
  widths = [8 widths];
end
if options.RMSTolerance > 0
  columns{end + 1} = 'RMS bound';
  widths(end + 1) = 12;
end
pairs = [num2cell(widths); columns];
line = sprintf(' %*s', pairs{:});
fprintf('%s\n', line(2:end));
end

function text = describe_stop(options)
% The stopping rule in words, for the header and the summary.
parts = {};
if options.RMSTolerance > 0
  parts{end + 1} = sprintf('certified RMS distance <= %g', options.RMSTolerance);
end
if options.Tolerance > 0
  parts{end + 1} = sprintf('relative gap <= %g', options.Tolerance);
end
if isempty(parts)
  text = 'no tolerance';
else
  text = strjoin(parts, ' or ');
end
end

function print_summary(info, options)
% One line, as an iterative solver ends: what stopped the run, and how long it took.
count = numel(info.iterations);
seconds = max([0; info.time]);
if count == 1
  what = '';
elseif strcmp(options.Coupling, 'channels')
  what = sprintf('%d colour images, ', count);
else
  what = sprintf('%d slices, ', count);
end
if options.Tolerance > 0 || options.RMSTolerance > 0
  verdict = sprintf('%d of %d converged (%s)', nnz(info.converged), count, describe_stop(options));
else
  verdict = 'no tolerance';
end
if count == 0
  fprintf('denoiseTV: nothing to denoise.\n');
  return
end
if min(info.iterations) == max(info.iterations)
  iterations = sprintf('%d iterations', info.iterations(1));
else
  iterations = sprintf('%d to %d iterations', min(info.iterations), max(info.iterations));
end
fprintf('denoiseTV: %s%s; %s, largest relative gap %.4g; %.3f s.\n', what, verdict, ...
  iterations, max(info.gap), seconds);
end

function warn_below_integer_step(x, lambda)
% For an integer image, whose values step by 1, a lambda below half a step
% moves almost no pixel by a whole step: the rounded result is nearly x, the
% usual sign of a lambda meant for data in 0..1.
if isinteger(x) && max(double(lambda(:))) < 0.5
  range = double(intmax(class(x))) - double(intmin(class(x)));
  warning('denoiseTV:lambdaBelowIntegerStep', ...
    ['lambda %g is below half a step of the %s image x (its values step by 1), so ' ...
     'almost no pixel changes. lambda is in the unit of x: a lambda meant for data in ' ...
     '0..1 is %g here (lambda*%d), or denoise im2double(x).'], double(lambda), class(x), ...
    double(lambda) * range, range);
end
end

function raise_as_caller(failure)
% Our own errors as the host raises an extension's: from denoiseTV, named in
% the message in GNU Octave ("Error using denoiseTV" in MATLAB), without the
% helpers below in the traceback.
if ~strncmp(failure.identifier, 'denoiseTV:', 10)
  rethrow(failure);
end
message = regexprep(failure.message, '^denoiseTVNative: ', '');
if exist('OCTAVE_VERSION', 'builtin') ~= 0
  caller = dbstack(2);
  rethrow(struct('message', ['denoiseTV: ' message], 'identifier', failure.identifier, ...
    'stack', rmfield(caller, setdiff(fieldnames(caller), {'file', 'name', 'line', 'column'}))));
else
  throwAsCaller(MException(failure.identifier, '%s', message));
end
end

function [y, info] = nothing_to_remove(x, options)
% 'auto' measured no noise: the minimiser for lambda 0 is x, clamped by the
% bound.
y = double(x);
y(y < options.LowerBound) = options.LowerBound;
% One report for a volume; one per slice, none for an input without elements
% (as the extension reports them).
if strcmp(options.Coupling, 'volume')
  distance = sum((y(:) - double(x(:))) .^ 2);
elseif isempty(x)
  distance = zeros(0, 1);
elseif strcmp(options.Coupling, 'channels')
  % One report per colour image x(:, :, p, :).
  [images, channels] = colour_extents(x);
  squares = reshape((y - double(x)) .^ 2, [], images, channels);
  distance = reshape(sum(sum(squares, 1), 3), [], 1);
else
  distance = sum(reshape(y - double(x), [], size(x, 3)) .^ 2, 1).';
end
count = numel(distance);
% As the extension reports them: gap NaN and not converged where NaN is.
gap = zeros(count, 1);
gap(isnan(distance)) = NaN;
info = struct('iterations', zeros(count, 1), 'gap', gap, 'objective', distance / 2, ...
  'converged', ~isnan(gap), 'distance', gap, 'time', zeros(count, 1), ...
  'history', {cell(count, 1)}, 'lambda', 0);
if isa(x, 'single') || isinteger(x)
  y = cast(y, class(x));
end
end

function extents = state_size(x)
extents = [size(x, 1) size(x, 2) size(x, 3)];
end

function state = cold_state(x, options)
% The state a call starts from without one: all +0.0, momentum 1, nothing run.
components = 2 + strcmp(options.Coupling, 'volume');
if strcmp(options.Coupling, 'volume')
  entries = 1;
elseif isempty(x)
  entries = 0;
else
  entries = size(x, 3);
end
field = zeros([state_size(x) components]);
state = struct('size', state_size(x), 'class', 'double', 'coupling', options.Coupling, ...
  'boundary', options.Boundary, 'dual', field, 'extrapolated', field, ...
  'momentum', ones(entries, 1), 'iterations', zeros(entries, 1), 'gap', Inf(entries, 1));
end

function start = start_state(x, options)
% The state the call starts from, checked against x and the options ([]: none).
% A warm start keeps the dual field and starts the momentum and the count again;
% the next iteration starts from the projected field.
if ~isempty(options.State) && ~isempty(options.WarmStart)
  error('denoiseTV:stateInvalid', ...
    'Give one of ''State'' (go on) and ''WarmStart'' (a new problem), not both.');
end
if ~isempty(options.State)
  start = check_state(options.State, 'State', x, options);
elseif ~isempty(options.WarmStart)
  start = check_state(options.WarmStart, 'WarmStart', x, options);
  start.extrapolated = start.dual;
  start.momentum(:) = 1;
  start.iterations(:) = 0;
  start.gap(:) = Inf;
else
  start = [];
end
end

function state = check_state(state, name, x, options)
fields = {'size', 'class', 'coupling', 'boundary', 'dual', 'extrapolated', 'momentum', ...
  'iterations', 'gap'};
if ~isstruct(state) || ~isscalar(state) || ~all(isfield(state, fields))
  error('denoiseTV:stateInvalid', ...
    'Option ''%s'' must be the third output of denoiseTV (a struct with fields %s); it is %s.', ...
    name, strjoin(fields, ', '), describe(state));
end
want = cold_state(zeros(0, 0), options);
mismatch = '';
if ~isequal(state.size, state_size(x))
  extents = sprintf('%dx', state_size(x));
  mismatch = sprintf('x is %s', extents(1:end - 1));
elseif ~isequal(state.class, want.class)
  mismatch = sprintf('this call computes in %s', want.class);
elseif ~isequal(state.coupling, options.Coupling)
  mismatch = sprintf('this call''s ''Coupling'' is ''%s''', options.Coupling);
elseif ~isequal(state.boundary, options.Boundary)
  mismatch = sprintf('this call''s ''Boundary'' is ''%s''', options.Boundary);
end
if ~isempty(mismatch)
  given = sprintf('%dx', double(state.size));
  error('denoiseTV:stateMismatch', ...
    'Option ''%s'' holds the state of a %s %s stack (''%s'', ''%s''); %s.', name, ...
    given(1:end - 1), char(state.class), char(state.coupling), char(state.boundary), mismatch);
end
full = cold_state(x, options);
for field = {'dual', 'extrapolated', 'momentum', 'iterations', 'gap'}
  value = state.(field{1});
  if ~isa(value, 'double') || ~isreal(value) || issparse(value) || ...
      ~isequal(size(value), size(full.(field{1})))
    extents = sprintf('%dx', size(full.(field{1})));
    error('denoiseTV:stateInvalid', ...
      'Option ''%s'': field %s must be a real double array of size %s; it is %s.', name, ...
      field{1}, extents(1:end - 1), describe(value));
  end
end
if ~all(state.momentum >= 1 & isfinite(state.momentum)) || ...
    ~all(state.iterations >= 0 & state.iterations <= 2^53 & state.iterations == fix(state.iterations))
  error('denoiseTV:stateInvalid', ...
    'Option ''%s'': the momentum must be finite and >= 1 and the iterations whole numbers >= 0.', name);
end
end

function threads = default_threads(threads)
% Without 'Threads' a default, which the extension lowers where the system
% refuses threads: MATLAB's own limit on computational threads, which users set
% with maxNumCompThreads, passed as -n ("at most n"); in GNU Octave 0, for the
% extension to take the processors this process may use (its affinity mask).
if isempty(threads)
  if exist('OCTAVE_VERSION', 'builtin') ~= 0
    threads = 0;
  else
    threads = -maxNumCompThreads;
  end
end
end

function [names, text, own] = native_layout()
% The extension's inputs after lambda, in its order (kSettingInputs in
% gateways/denoise_tv_gateway.cpp), by the options that give them; the text
% options among them whose words by code the extension states (choice_words);
% and the words by code of those whose words are the front end's own (the
% extension names its codes of them otherwise).
names = {'Iterations', 'Tolerance', 'LowerBound', 'Boundary', 'Coupling', 'Threads', 'Display', ...
  'Precision', 'RMSTolerance', 'Spacing'};
text = {'Boundary', 'Coupling'};
own = struct('Precision', {{'native', 'double'}});
end

function names = array_options()
% The options whose value the extension takes as an array (its rows with an
% array rule): they go to it as given, not as NaN.
names = {'Spacing'};
end

function inputs = native_inputs(options)
% The options as the extension's inputs after lambda (the fields of options are
% in the order of native_layout: default_options made them so).
[~, ~, words] = default_options();
names = native_layout();
inputs = struct2cell(options).';
inputs = inputs(1:numel(names));
for text = fieldnames(words).'
  at = strcmp(names, text{1});
  inputs{at} = find(strcmp(inputs{at}, words.(text{1}))) - 1;
end
inputs{strcmp(names, 'Threads')} = default_threads(options.Threads);
inputs{strcmp(names, 'Display')} = double(strcmp(options.Display, 'iter'));
end

function [options, used, words] = default_options()
% The extension's defaults, which it takes for every input left out: a call on
% an empty x hands back the values it used, in the order of its inputs; and the
% words of its text options by code. Threads and Display are the front
% end's own (default_threads; printing). They are asked once per session (clear
% denoiseTV asks again).
persistent asked defaults choices
if isempty(asked)
  [~, ~, ~, asked] = denoiseTVNative([], 1);
  [names, text, own] = native_layout();
  choices = choice_words(text, asked);
  for name = fieldnames(own).'
    choices.(name{1}) = own.(name{1});
  end
  defaults = struct();
  for k = 1:numel(names)
    value = asked(k + 1);
    if isfield(choices, names{k})
      value = choices.(names{k}){value + 1};
    end
    defaults.(names{k}) = value;
  end
  defaults.Threads = [];
  defaults.Display = 'off';
  defaults.RMSTolerance = [];  % stopping_rule decides
end
options = defaults;
used = asked;
words = choices;
end

function words = choice_words(text, used)
% The words of each text option by code (0, 1, ...): the extension's rule for a
% value it does not accept names them, "0 (zero) or 1 (replicate)".
words = struct();
for name = text
  rule = extension_rule(name{1}, NaN, used);
  pairs = regexp(rule, '(\d+) \(([^()]*)\)', 'tokens');
  choices = cell(1, numel(pairs));
  for k = 1:numel(pairs)
    choices{str2double(pairs{k}{1}) + 1} = pairs{k}{2};
  end
  words.(name{1}) = choices;
end
end

function [rule, identifier] = extension_rule(name, value, used)
% What the extension requires of option NAME's input if it refuses VALUE (the
% other inputs as used), asked on an empty x, which costs nothing; '' if it
% accepts VALUE.
position = find(strcmp(native_layout(), name));
inputs = num2cell(used(2:position + 1).');
inputs{position} = value;
rule = '';
identifier = '';
try
  denoiseTVNative([], 1, inputs{:});
catch failure
  rule = regexp(failure.message, ' must be (.*); it is ', 'tokens', 'once');
  if isempty(rule)
    rethrow(failure);
  end
  rule = rule{1};
  identifier = failure.identifier;
end
end

function [options, given] = parse_options(arguments)
% Name-value pairs; names and text values are case-insensitive and may be
% shortened to any unique prefix; a later pair overrides an earlier one. given:
% the names the pairs set.
[options, used, words] = default_options();
defaults = options;
options.State = [];
options.WarmStart = [];
names = fieldnames(options);
given = {};
if mod(numel(arguments), 2) ~= 0
  error('denoiseTV:optionWithoutValue', ...
    'Options come in name-value pairs; the last one, argument %d (%s), has no value.%s', ...
    numel(arguments) + 2, describe(arguments{end}), smoothen_hint(arguments));
end
for k = 1:2:numel(arguments)
  try
    name = match_text(arguments{k}, names, 'denoiseTV:unknownOption', 'denoiseTV:ambiguousOption', ...
      sprintf('Option name (argument %d)', k + 2));
  catch failure
    if k == 1
      error(failure.identifier, '%s%s', failure.message, smoothen_hint(arguments));
    end
    rethrow(failure);
  end
  value = arguments{k + 1};
  switch name
    case 'Threads'
      % The user's cap is at least 1: 0 and -n are the front end's own defaults
      % (default_threads), which the extension takes too.
      check_scalar(value, name, 'threadsInvalid', ...
        'a whole number from 1 to 2147483647', @(v) v >= 1 && v <= 2147483647 && v == fix(v));
    case 'Display'
      value = match_text(value, {'off', 'iter', 'final'}, 'denoiseTV:displayInvalid', ...
        'denoiseTV:displayInvalid', 'Option ''Display''');
    case {'State', 'WarmStart'}
      % A struct, checked against x and the other options once all are known
      % (start_state).
    otherwise
      if isfield(words, name)
        % Messages name the default first, then the others by code.
        choices = words.(name);
        choices = [{defaults.(name)}, choices(~strcmp(choices, defaults.(name)))];
        invalid = ['denoiseTV:' lower(name(1)) name(2:end) 'Invalid'];
        value = match_text(value, choices, invalid, invalid, sprintf('Option ''%s''', name));
      else
        value = checked_by_extension(name, value, used);
      end
  end
  if isnumeric(value)
    value = double(value);
  end
  options.(name) = value;
  given{end + 1} = name;
end
end

function value = checked_by_extension(name, value, used)
% A number whose range the extension alone states: it checks the value, and the
% message names the option and what the caller gave. Anything but a real scalar
% goes as NaN, which no range holds, so the extension still states the rule it
% breaks.
given = value;
if is_real_scalar(value) || (any(strcmp(name, array_options())) && isnumeric(value) && ...
    isreal(value) && ~issparse(value))
  value = double(value);
else
  value = NaN;
end
[rule, identifier] = extension_rule(name, value, used);
if ~isempty(identifier)
  error(identifier, 'Option ''%s'' must be %s; it is %s.', name, rule, describe(given));
end
end

function [tolerance, rms] = stopping_rule(x, options, given)
% The two stops the extension takes: the relative gap 'Tolerance' and the
% certified RMS distance 'RMSTolerance' (0: not that stop). Without either
% option the default is the RMS stop at RMS_SHARE of the range of X, which
% on the measured table (docs/performance.md) left every result within 1e-3
% of the range of the converged image; 'Tolerance' alone keeps the relative
% gap as its only stop.
RMS_SHARE = 2.5e-3;
tolerance = options.Tolerance;
rms = options.RMSTolerance;
if isempty(rms)
  if any(strcmp(given, 'Tolerance'))
    rms = 0;
  else
    tolerance = 0;
    rms = RMS_SHARE * data_range(x);
  end
elseif ~any(strcmp(given, 'Tolerance'))
  tolerance = 0;
end
end

function r = data_range(x)
% The range of the finite values of X; the largest magnitude where they are
% all equal, 1 where that is 0 too (or nothing is finite).
values = double(x(isfinite(x)));
r = 0;
if ~isempty(values)
  r = max(values) - min(values);
  if r == 0
    r = max(abs(values));
  end
end
if ~(r > 0 && isfinite(r))
  r = 1;
end
end

function hint = smoothen_hint(arguments)
% smoothen's habit, denoiseTV(x, lambda, iterations[, lowerBound]): name the
% options that take those numbers.
hint = '';
if isnumeric(arguments{1}) && isscalar(arguments{1})
  if numel(arguments) >= 2 && isnumeric(arguments{2}) && isscalar(arguments{2})
    hint = sprintf(' For %s iterations and the bound %s write denoiseTV(x, lambda, ''Iterations'', %s, ''LowerBound'', %s).', ...
      describe(arguments{1}), describe(arguments{2}), describe(arguments{1}), describe(arguments{2}));
  else
    hint = sprintf(' For %s iterations write denoiseTV(x, lambda, ''Iterations'', %s).', ...
      describe(arguments{1}), describe(arguments{1}));
  end
end
end

function check_image(x)
if ~(isnumeric(x) || islogical(x)) || ~isreal(x) || issparse(x)
  error('denoiseTV:xInvalid', ...
    'Input x must be a real, full numeric or logical array; it is %s.', describe(x));
end
end

function check_dimensions(x, coupling)
if strcmp(coupling, 'channels')
  if ndims(x) > 4
    error('denoiseTV:xNotImageStack', ...
      ['Input x must be an M-by-N-by-C colour image or an M-by-N-by-P-by-C stack of them ' ...
       'for ''Coupling'' ''channels''; it is %s.'], describe(x));
  end
elseif ndims(x) > 3
  error('denoiseTV:xNotImageStack', ...
    'Input x must be a 2-D image or a 3-D stack; it is %s.%s', describe(x), ...
    channels_hint(ndims(x)));
end
end

function hint = channels_hint(dimensions)
hint = '';
if dimensions == 4
  hint = ' For a stack of colour images x(:, :, p, c) use ''Coupling'', ''channels''.';
end
end

function [images, channels] = colour_extents(x)
% 'channels': P colour images of C channels, x(:, :, p, c); a 2-D or 3-D x is one.
if ndims(x) == 4
  images = size(x, 3);
  channels = size(x, 4);
else
  images = 1;
  channels = size(x, 3);
end
end

function lambda = auto_lambda(x, coupling)
% 'channels': the LAMBDA DENOISETVLAMBDA gives for the channels as slices, times
% C^0.4: 1.55 for C = 3, near the median ratio (1.55) of the two couplings' best
% LAMBDA on colour photos (docs/user-guide.md); 1 for one channel.
if strcmp(coupling, 'channels')
  [~, channels] = colour_extents(x);
  lambda = channels^0.4 * denoiseTVLambda(reshape(x, size(x, 1), size(x, 2), []), ...
    'Coupling', 'slices');
else
  lambda = denoiseTVLambda(x, 'Coupling', coupling);
end
end

function check_lambda(lambda, x)
if isscalar(lambda) || isempty(lambda) || ~(isnumeric(lambda) || islogical(lambda))
  if ~is_real_scalar(lambda) || ~(lambda > 0 && isfinite(lambda))
    error('denoiseTV:lambdaInvalid', ...
      'Input lambda must be a positive, finite real scalar, ''auto'' or an array of the size of x; it is %s.', ...
      describe(lambda));
  end
  return;
end
if ~isequal(size(lambda), size(x)) && ~isequal(size(lambda), pixel_size(x))
  if ndims(x) >= 3
    error('denoiseTV:lambdaSizeMismatch', ...
      ['Input lambda, an array, must have the size of x (%s) or, with ''Coupling'' ''channels'', ' ...
       'one lambda per pixel (%s); it is %s.'], extents_text(size(x)), ...
      extents_text(pixel_size(x)), describe(lambda));
  end
  error('denoiseTV:lambdaSizeMismatch', ...
    'Input lambda, an array, must have the size of x (%s); it is %s.', ...
    extents_text(size(x)), describe(lambda));
end
if ~isreal(lambda) || issparse(lambda) || ~all(isfinite(lambda(:)) & lambda(:) >= 0)
  error('denoiseTV:lambdaInvalid', ...
    'Input lambda, an array, must be real and full with every element finite and >= 0; it is %s.', ...
    describe(lambda));
end
end

function check_lambda_size(lambda, x, coupling)
% The size of a LAMBDA array the coupling takes: that of x for 'slices' and
% 'volume'; for 'channels' one per pixel (x's size without its last extent),
% or x's size with the same weights in every channel.
if isscalar(lambda) || isempty(lambda)
  return;
end
pixels = isequal(size(lambda), pixel_size(x));
if ~strcmp(coupling, 'channels')
  if pixels && ~isequal(size(lambda), size(x))
    error('denoiseTV:lambdaSizeMismatch', ...
      ['Input lambda, an array, must have the size of x (%s) for ''Coupling'' ''%s''; one ' ...
       'lambda per pixel (%s) is for ''channels''.'], extents_text(size(x)), coupling, ...
      extents_text(size(lambda)));
  end
  return;
end
[~, channels] = colour_extents(x);
if pixels || channels <= 1
  return;
end
planes = reshape(lambda, [], channels);
if any(any(planes(:, 2:end) ~= planes(:, 1)))
  error('denoiseTV:lambdaSizeMismatch', ...
    ['Input lambda, an array of the size of x, must hold the same weights in every channel ' ...
     'for ''Coupling'' ''channels'' (their norm at a pixel is one): give one lambda per ' ...
     'pixel, %s.'], extents_text(pixel_size(x)));
end
end

function extents = pixel_size(x)
% The size of x without its last extent (x of 3 or 4 dimensions: the pixels of
% its colour images), as size() states it.
extents = size(x);
if numel(extents) >= 3
  extents = extents(1:end - 1);
end
while numel(extents) > 2 && extents(end) == 1
  extents = extents(1:end - 1);
end
end

function text = extents_text(extents)
text = regexprep(sprintf('%dx', extents), 'x$', '');
end

function check_scalar(value, name, condition, requirement, acceptable)
if ~is_real_scalar(value) || ~acceptable(double(value))
  error(['denoiseTV:' condition], 'Option ''%s'' must be %s; it is %s.', name, requirement, ...
    describe(value));
end
end

function yes = is_real_scalar(value)
yes = isnumeric(value) && isreal(value) && ~issparse(value) && isscalar(value);
end

function match = match_text(value, choices, unknownId, ambiguousId, what)
% The choice that VALUE names: equal to it or, failing that, beginning with
% it, ignoring case.
if ~is_text(value)
  error(unknownId, '%s must be %s; it is %s.', what, choice_list(choices), describe(value));
end
value = char(value);
exact = strcmpi(value, choices);
prefix = ~isempty(value) & strncmpi(value, choices, max(numel(value), 1));
if any(exact)
  match = choices{exact};
elseif nnz(prefix) == 1
  match = choices{prefix};
elseif nnz(prefix) > 1
  error(ambiguousId, '%s ''%s'' is ambiguous: it could be %s.', what, value, ...
    choice_list(choices(prefix)));
else
  error(unknownId, '%s must be %s; it is ''%s''.', what, choice_list(choices), value);
end
end

function yes = is_text(value)
yes = (ischar(value) && (isrow(value) || isempty(value))) || (isstring(value) && isscalar(value));
end

function text = choice_list(choices)
quoted = strcat('''', choices, '''');
if numel(quoted) == 1
  text = quoted{1};
else
  text = [strjoin(quoted(1:end - 1), ', ') ' or ' quoted{end}];
end
end

function text = describe(value)
% What the caller gave, for messages: the value itself when it is a real
% scalar or short text, otherwise its kind and size.
if is_real_scalar(value)
  text = sprintf('%.15g', double(value));
elseif islogical(value) && isscalar(value) && ~issparse(value)
  text = sprintf('the logical %d', value);
elseif is_text(value)
  text = sprintf('''%s''', char(value));
elseif isa(value, 'function_handle')
  text = 'a function handle';
else
  kind = class(value);
  if isnumeric(value) && ~isreal(value)
    kind = ['complex ' kind];
  end
  if issparse(value)
    kind = ['sparse ' kind];
  end
  extents = sprintf('%dx', size(value));
  if any(kind(1) == 'aeio') || strncmp(kind, 'un', 2)
    article = 'an';
  else
    article = 'a';
  end
  text = sprintf('%s %s array of size %s', article, kind, extents(1:end - 1));
end
end

% The blocks below are GNU Octave's "test denoiseTV" and "demo denoiseTV";
% MATLAB reads them as comments.

%!assert (denoiseTV (0.8 * ones (5, 7), 0.3), 0.8 * ones (5, 7))
%!assert (class (denoiseTV (single (magic (4)), 1)), "single")
%!test
%! ## A single x computes in single: its own bits, close to the double result;
%! ## 'Precision' 'double' gives the double result rounded once.
%! x = single (reshape (mod ((1:20 * 24) * 37, 17) / 9, [20 24]));
%! native = denoiseTV (x, 0.2, "Iterations", 60, "Tolerance", 0);
%! wide = denoiseTV (x, 0.2, "Iterations", 60, "Tolerance", 0, "Precision", "double");
%! assert (class (native), "single");
%! assert (wide, single (denoiseTV (double (x), 0.2, "Iterations", 60, "Tolerance", 0)));
%! assert (any (native(:) != wide(:)));
%! assert (double (native), double (wide), 1e-4);
%!error id=denoiseTV:precisionInvalid denoiseTV (single (1), 1, "Precision", "half")
%!assert (class (denoiseTV (uint8 (magic (4)), 1)), "uint8")
%!assert (class (denoiseTV (magic (4) > 8, 1)), "double")

%!test
%! ## With the zero boundary, no tolerance and any bound: smoothen's bits.
%! x = [0.3 -0.2 0.9; -1 2 0.1; 0.5 0.5 -0.5];
%! y = denoiseTV (x, 0.2, "Boundary", "zero", "LowerBound", -0.25, "Iterations", 17, "Tolerance", 0);
%! assert (typecast (y(:), "uint64"), typecast (smoothen (x, 0.2, 17, -0.25)(:), "uint64"));

%!test
%! ## The rim: the zero boundary pulls the last row and column towards 0.
%! z = denoiseTV (ones (64), 0.1, "Boundary", "zero", "Iterations", 100, "Tolerance", 0);
%! assert ([z(1, 1) z(64, 32) z(64, 64)], [1 0.9956 0.8766], 5e-5);
%! assert (denoiseTV (ones (64), 0.1, "Iterations", 100, "Tolerance", 0), ones (64));

%!test
%! ## info: one entry per slice; a run stopped by the tolerance gives the
%! ## bits of a run of that many iterations.
%! x = reshape (mod ((1:8 * 9 * 3) * 29, 13) / 7, [8 9 3]);
%! [y, info] = denoiseTV (x, 0.2, "Tolerance", 1e-3);
%! assert (size (info.iterations), [3 1]);
%! assert (all (info.converged) && all (info.gap <= 1e-3) && all (info.gap >= 0));
%! assert (y(:, :, 2), denoiseTV (x(:, :, 2), 0.2, "Iterations", info.iterations(2), "Tolerance", 0));
%! [~, info] = denoiseTV (x, 0.2, "Coupling", "volume", "Iterations", 40, "Tolerance", 0);
%! assert ([info.iterations info.converged], [40 0]);

%!error <Expected at least two inputs> denoiseTV (1)
%!test
%! ## A lambda per element of one value, and a unit grid, give the scalar's bits;
%! ## weights of 0 leave x as it is.
%! x = reshape (mod ((1:7 * 6) * 29, 13) / 7, [7 6]);
%! y = denoiseTV (x, 0.2, "Iterations", 30, "Tolerance", 0);
%! assert (denoiseTV (x, 0.2 * ones (7, 6), "Iterations", 30, "Tolerance", 0), y);
%! assert (denoiseTV (x, 0.2, "Iterations", 30, "Tolerance", 0, "Spacing", [1 1 1]), y);
%! assert (denoiseTV (x, zeros (7, 6)), x);
%! w = 0.2 * ones (7, 6); w(:, 1:3) = 0.05;
%! [~, info] = denoiseTV (x, w, "Spacing", [1 2]);
%! assert (info.converged && isequal (info.lambda, w));

%!error id=denoiseTV:lambdaInvalid denoiseTV (1, 0)
%!error id=denoiseTV:lambdaInvalid denoiseTV (ones (2), [1 -1; 1 1])
%!error id=denoiseTV:lambdaSizeMismatch denoiseTV (ones (3), ones (2))
%!error id=denoiseTV:spacingInvalid denoiseTV (ones (3), 0.1, "Spacing", [1 0])
%!error id=denoiseTV:xNotImageStack denoiseTV (ones (2, 2, 2, 2), 1)
%!error id=denoiseTV:xNotImageStack denoiseTV (ones (2, 2, 2, 2, 2), 1, "Coupling", "channels")

%!test
%! ## 'channels': one channel gives the bits of 'slices'; a constant colour
%! ## comes back unchanged; a stack of P colour images, X(:,:,p,c), gives
%! ## each image as when it is denoised alone, with a row of INFO each.
%! x = reshape (mod ((1:9 * 8 * 2 * 3) * 29, 13) / 7, [9 8 2 3]);
%! g = x(:, :, 1, 1);
%! assert (typecast (denoiseTV (g, 0.2, "Coupling", "channels")(:), "uint64"),
%!         typecast (denoiseTV (g, 0.2)(:), "uint64"));
%! orange = repmat (reshape ([1 0.55 0], 1, 1, 3), 6, 7);
%! assert (denoiseTV (orange, 0.3, "Coupling", "channels"), orange);
%! [y, info] = denoiseTV (x, 0.2, "Coupling", "channels");
%! assert (size (y), size (x));
%! assert (size (info.iterations), [2 1]);
%! assert (y(:, :, 2, :), reshape (denoiseTV (squeeze (x(:, :, 2, :)), 0.2, "Coupling", "channels"), [9 8 1 3]));
%!test
%! ## 'channels' with a lambda per pixel: one channel gives the bits of 'slices'
%! ## with those weights and spacing; x's size with the weights repeated in
%! ## every channel is the lambda per pixel.
%! x = reshape (mod ((1:9 * 8 * 3) * 29, 13) / 7, [9 8 3]);
%! w = 0.1 + 0.2 * (mod (reshape (1:72, 9, 8), 5) == 0);
%! g = x(:, :, 1);
%! assert (typecast (denoiseTV (g, w, "Coupling", "channels", "Spacing", [1 2])(:), "uint64"),
%!         typecast (denoiseTV (g, w, "Spacing", [1 2])(:), "uint64"));
%! y = denoiseTV (x, w, "Coupling", "channels", "Spacing", [0.5 1]);
%! assert (denoiseTV (x, repmat (w, [1 1 3]), "Coupling", "channels", "Spacing", [0.5 1]), y);
%! assert (any (y(:) != denoiseTV (x, 0.1, "Coupling", "channels", "Spacing", [0.5 1])(:)));
%!error id=denoiseTV:lambdaSizeMismatch denoiseTV (ones (3, 3, 2), ones (3), "Coupling", "slices")
%!error id=denoiseTV:lambdaSizeMismatch denoiseTV (ones (3, 3, 2), cat (3, ones (3), 2 * ones (3)), "Coupling", "channels")
%!error id=denoiseTV:xInvalid denoiseTV (1i, 1)
%!error id=denoiseTV:optionWithoutValue denoiseTV (1, 1, "Iterations")
%!error id=denoiseTV:unknownOption denoiseTV (1, 1, "Periodic", 1)
%!error id=denoiseTV:toleranceInvalid denoiseTV (1, 1, "Tolerance", -1)
%!error id=denoiseTV:iterationsInvalid denoiseTV (1, 1, "Iterations", 2.5)
%!error id=denoiseTV:boundaryInvalid denoiseTV (1, 1, "Boundary", "mirror")

%!demo
%! ## The bottom-right corner of a noisy flat patch: the zero boundary darkens
%! ## the last rows and columns, replicate does not.
%! x = 0.8 + 0.1 * randn (128);
%! zero = denoiseTV (x, 0.1, "Boundary", "zero");
%! replicate = denoiseTV (x, 0.1);
%! plot (1:128, mean (zero, 2), 1:128, mean (replicate, 2));
%! legend ("'zero'", "'replicate'", "location", "southwest");
%! xlabel ("row"); ylabel ("mean over the row");
%! title ("denoiseTV (x, 0.1): 0.8 + noise of sigma 0.1");
