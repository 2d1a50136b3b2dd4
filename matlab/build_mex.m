function build_mex(outdir, withApiVersion)
%BUILD_MEX  Build the extensions with the host's own MEX command.
%   BUILD_MEX compiles the extensions (ROUGHNESS, SMOOTHEN and every other one
%   the source tree declares) from the source tree this file belongs to, with
%   the host's MEX command, for the host and platform it runs in:
%     MATLAB     roughness.mexw64 on 64-bit Windows, roughness.mexa64 on Linux,
%                against the array interface with 64-bit extents
%                (-largeArrayDims);
%     GNU Octave roughness.mex, with Octave's mex (mkoctfile --mex) and the
%                small adaptor binding/octave_adaptor.cpp.
%   It puts them into the folder of this file, beside their help files.
%
%   BUILD_MEX(OUTDIR) puts them into OUTDIR instead (and copies the help files
%   there, so that HELP finds them).
%
%   BUILD_MEX(OUTDIR, false) leaves out the project's own export of
%   mexfilerequiredapiversion, for a MATLAB MEX command that links one of its
%   own (the link then fails with a multiple definition of that function).
%
%   Needs a GCC- or Clang-compatible C++17 compiler set up for MEX (in MATLAB
%   on Windows the MinGW-w64 compiler; run "mex -setup C++" first; in GNU
%   Octave the compiler mkoctfile uses, from the octave-dev package on Debian).
%   Microsoft's compiler is not supported: the fast kernels use GCC's target
%   attributes. The flags keep every result exact to the bit: no fused
%   multiply-add (-ffp-contract=off), no fast-math, and the square root
%   inlined as the correctly rounded instruction (-fno-math-errno, -O2; an
%   unoptimised MinGW build would call the x87 library sqrt, which is not
%   correctly rounded).
%
%   Tested in GNU Octave: the test suite builds both extensions with this
%   script and checks that they give the same bits as the CMake builds. NOT
%   TESTED in MATLAB (none is available to the project).
%
%   See also ROUGHNESS, SMOOTHEN, MEX.

here = fileparts(mfilename('fullpath'));
root = fileparts(here);
if nargin < 1 || isempty(outdir)
    outdir = here;
end
if nargin < 2
    withApiVersion = true;
end
inOctave = exist('OCTAVE_VERSION', 'builtin') ~= 0;
if ~exist(outdir, 'dir')
    mkdir(outdir);
end

exact = '-O2 -ffp-contract=off -fno-fast-math -fno-math-errno';
includes = strcat('-I', fullfile(root, {'common', 'binding', 'denoiser', 'measure'}));
binding = fullfile(root, 'binding', {'api_version.c', 'input_checks.cpp', 'host_error.cpp'});
if ~withApiVersion
    binding = binding(2:end);
end
if inOctave
    % Octave's mex reads the compile flags from the environment, not from
    % NAME=VALUE arguments; the adaptor maps the _730 array calls onto
    % Octave's own.
    binding{end + 1} = fullfile(root, 'binding', 'octave_adaptor.cpp');
    restoreFlags = set_environment({'CFLAGS', exact; 'CXXFLAGS', [exact ' -std=c++17']}); %#ok<NASGU>
    flags = includes;
    suffix = '.mex';
else
    check_matlab_compiler();
    flags = {'-largeArrayDims', '-outdir', outdir, ...
             ['CFLAGS=$CFLAGS ' exact], ['CXXFLAGS=$CXXFLAGS -std=c++17 ' exact], includes{:}};
    suffix = ['.' mexext];
end

deliverables = declared_deliverables(root);
for k = 1:numel(deliverables)
    d = deliverables(k);
    sources = [d.sources, binding];
    fprintf('build_mex: %s\n', d.name);
    if inOctave
        mex(flags{:}, '-o', fullfile(outdir, [d.name suffix]), sources{:});
    else
        mex(flags{:}, '-output', d.name, sources{:});
    end
    helpFile = fullfile(here, [d.name '.m']);
    if exist(helpFile, 'file') && ~strcmp(canonical(outdir), canonical(here))
        copyfile(helpFile, outdir);
    end
end
fprintf('build_mex: %s in %s\n', strjoin({deliverables.name}, ', '), outdir);
end

function deliverables = declared_deliverables(root)
% The deliverables and their sources as the CMake build declares them: each
% "tvmex_add_mex(<name> SOURCES <gateway> ...)" in a core folder's
% CMakeLists.txt, built from that gateway and every other source of the folder
% that is not a gateway.
deliverables = struct('name', {}, 'sources', {});
for folder = {'denoiser', 'measure'}
    directory = fullfile(root, folder{1});
    listing = fileread(fullfile(directory, 'CMakeLists.txt'));
    declared = regexp(listing, 'tvmex_add_mex\(\s*(\w+)\s+SOURCES\s+([\w.]+)', 'tokens');
    files = dir(fullfile(directory, '*.cpp'));
    files = {files.name};
    core = files(cellfun(@isempty, regexp(files, '_gateway\.cpp$', 'once')));
    for k = 1:numel(declared)
        [name, gateway] = deal(declared{k}{:});
        deliverables(end + 1) = struct('name', name, ...
            'sources', {fullfile(directory, [{gateway}, core])}); %#ok<AGROW>
    end
end
if isempty(deliverables)
    error('build_mex:noSources', 'No deliverable declared under %s.', root);
end
end

function restore = set_environment(pairs)
% Sets the variables for this build and puts the old values back afterwards
% (GNU Octave only: MATLAB passes its flags as arguments).
old = cell(size(pairs, 1), 1);
for k = 1:size(pairs, 1)
    old{k} = getenv(pairs{k, 1});
    setenv(pairs{k, 1}, pairs{k, 2});
end
restore = onCleanup(@() restore_environment(pairs(:, 1), old));
end

function restore_environment(names, values)
for k = 1:numel(names)
    if isempty(values{k})
        unsetenv(names{k});
    else
        setenv(names{k}, values{k});
    end
end
end

function check_matlab_compiler()
compiler = mex.getCompilerConfigurations('C++', 'Selected');
if isempty(compiler)
    error('build_mex:noCompiler', 'No C++ compiler is set up for MEX; run "mex -setup C++" first.');
end
if ~isempty(strfind(lower(compiler.Manufacturer), 'microsoft'))
    error('build_mex:unsupportedCompiler', ...
          'The sources need a GCC- or Clang-compatible compiler; select MinGW-w64 with "mex -setup C++".');
end
end

function path = canonical(folder)
% The folder as an absolute path without a trailing separator.
here = pwd;
back = onCleanup(@() cd(here));
cd(folder);
path = pwd;
end
