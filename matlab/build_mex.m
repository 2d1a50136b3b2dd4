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
%   It puts them into the folder of this file, beside their help files; an
%   extension that serves one front end (DENOISETV) goes into private/.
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
%   attributes. The flags keep every result exact to the bit: those of
%   cmake/exact_fp_flags.txt, which every build uses (no fused multiply-add,
%   no fast-math, the square root inlined as the correctly rounded
%   instruction), and -O2 (an unoptimised MinGW build would call the x87
%   library sqrt, which is not correctly rounded).
%
%   Tested in GNU Octave: the test suite builds every extension with this
%   script and checks that they give the same bits as the CMake builds. NOT
%   TESTED in MATLAB (none is available to the project).
%
%   See also ROUGHNESS, SMOOTHEN, DENOISETV, MEX.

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

exact = ['-O2 ' exact_fp_flags(root)];
includes = strcat('-I', fullfile(root, {'common', 'binding', 'denoiser', 'measure'}));
% Sources of every deliverable beside its own: the API-version export (nothing
% calls it, so an archive member would never be linked in) and, in Octave, the
% adaptor.
hostSources = {fullfile(root, 'binding', 'api_version.c')};
if ~withApiVersion
    hostSources = {};
end
if inOctave
    % Octave's mex reads the compile flags from the environment, not from
    % NAME=VALUE arguments; the adaptor maps the _730 array calls onto
    % Octave's own.
    hostSources{end + 1} = fullfile(root, 'binding', 'octave_adaptor.cpp');
    restoreFlags = set_environment({'CFLAGS', exact; 'CXXFLAGS', [exact ' -std=c++17']}); %#ok<NASGU>
    flags = includes;
    suffix = '.mex';
else
    % MATLAB offers a MEX function no documented way to learn of Ctrl-C.
    hostSources{end + 1} = fullfile(root, 'binding', 'host_interrupt_matlab.cpp');
    check_matlab_compiler();
    if ispc
        % MinGW cannot align the stack for AVX spills; the assembler makes
        % every aligned vector move an unaligned one, as the CMake build does for
        % its AVX2 sources.
        exact = [exact ' -Wa,-muse-unaligned-vector-move'];
    end
    flags = {'-largeArrayDims', ...
             ['CFLAGS=$CFLAGS ' exact], ['CXXFLAGS=$CXXFLAGS -std=c++17 ' exact], includes{:}};
    suffix = ['.' mexext];
end

[deliverables, binding] = declared_deliverables(root);
copyHelp = ~strcmp(canonical(outdir), canonical(here));
for k = 1:numel(deliverables)
    d = deliverables(k);
    sources = [d.sources, binding, hostSources];
    % An extension that serves one front end goes into private/ below it,
    % where only the .m files of the folder above can call it.
    folder = outdir;
    if ~isempty(d.frontEnd)
        folder = fullfile(outdir, 'private');
        if ~exist(folder, 'dir')
            mkdir(folder);
        end
    end
    fprintf('build_mex: %s\n', d.name);
    if inOctave
        mex(flags{:}, '-o', fullfile(folder, [d.name suffix]), sources{:});
    else
        mex(flags{:}, '-outdir', folder, '-output', d.name, sources{:});
    end
    for helpFile = fullfile(here, strcat([{d.name}, d.frontEnd], '.m'))
        if copyHelp && exist(helpFile{1}, 'file')
            copyfile(helpFile{1}, outdir);
        end
    end
end
% The host caches what each name on its path resolves to; without this, the
% rest of a script that called build_mex would still find the help files
% (scripts in Octave) where the new extensions now stand beside them.
rehash;
fprintf('build_mex: %s in %s\n', strjoin({deliverables.name}, ', '), outdir);
end

function flags = exact_fp_flags(root)
% The words of cmake/exact_fp_flags.txt outside its comment lines.
lines = strtrim(regexp(fileread(fullfile(root, 'cmake', 'exact_fp_flags.txt')), '\r?\n', 'split'));
lines = lines(cellfun(@(line) ~isempty(line) && line(1) ~= '#', lines));
flags = strjoin(lines, ' ');
end

function [deliverables, binding] = declared_deliverables(root)
% The deliverables and their sources as the CMake build declares them: each
% "tvmex_add_mex(<name> SOURCES <files> LIBRARIES <targets> [FRONT_END <f>])"
% with the sources of those static libraries and of every one they link
% publicly ("add_library(<target> STATIC <files>)" and
% "target_link_libraries(<target> PUBLIC <targets>)"), and the shared binding,
% the static library tvmex_binding.
folders = {'common', 'binding', 'denoiser', 'measure', 'gateways'};
libraries = struct();
links = struct();
declared = {};
for k = 1:numel(folders)
    directory = fullfile(root, folders{k});
    listing = regexprep(fileread(fullfile(directory, 'CMakeLists.txt')), '#[^\n]*', '');
    for call = regexp(listing, 'add_library\(\s*(\w+)\s+STATIC\s+([^)]*)\)', 'tokens')
        libraries.(call{1}{1}) = fullfile(directory, words_of(call{1}{2}));
    end
    for call = regexp(listing, 'target_link_libraries\(\s*(\w+)\s+PUBLIC\s+([^)]*)\)', 'tokens')
        links.(call{1}{1}) = words_of(call{1}{2});
    end
    for call = regexp(listing, 'tvmex_add_mex\(([^)]*)\)', 'tokens')
        declared{end + 1} = {directory, words_of(call{1}{1})}; %#ok<AGROW>
    end
end
deliverables = struct('name', {}, 'sources', {}, 'frontEnd', {});
for k = 1:numel(declared)
    [directory, words] = deal(declared{k}{:});
    gateways = fullfile(directory, keyword_values(words, 'SOURCES'));
    sources = library_sources(keyword_values(words, 'LIBRARIES'), libraries, links);
    deliverables(end + 1) = struct('name', words{1}, 'sources', {[gateways, sources]}, ...
        'frontEnd', {keyword_values(words, 'FRONT_END')}); %#ok<AGROW>
end
if isempty(deliverables) || ~isfield(libraries, 'tvmex_binding')
    error('build_mex:noSources', 'No deliverable or no binding declared under %s.', root);
end
binding = libraries.tvmex_binding;
end

function words = words_of(text)
words = regexp(strtrim(text), '\s+', 'split');
end

function values = keyword_values(words, keyword)
% The words after KEYWORD, up to the next keyword (a word in capitals).
values = {};
at = find(strcmp(words, keyword), 1);
if isempty(at)
    return;
end
for k = at + 1:numel(words)
    if ~isempty(regexp(words{k}, '^[A-Z_]+$', 'once'))
        break;
    end
    values{end + 1} = words{k}; %#ok<AGROW>
end
end

function sources = library_sources(targets, libraries, links)
% The sources of TARGETS and of every static library they link publicly,
% each once; targets that are no static library of ours add none.
sources = {};
seen = {};
while ~isempty(targets)
    target = targets{1};
    targets(1) = [];
    if ~isvarname(target) || any(strcmp(seen, target))
        continue;
    end
    seen{end + 1} = target; %#ok<AGROW>
    if isfield(libraries, target)
        sources = [sources, libraries.(target)]; %#ok<AGROW>
    end
    if isfield(links, target)
        targets = [targets, links.(target)]; %#ok<AGROW>
    end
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
